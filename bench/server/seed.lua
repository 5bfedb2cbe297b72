-- One request of ACTION with DATA (a JSON object) per call, for filling the books with sales
-- invoices or receipts beside the purchase invoices of create.lua.
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
wrk.body = '{"action":"' .. os.getenv("ACTION") .. '","token":"' .. os.getenv("TOKEN") .. '","data":' .. os.getenv("DATA") .. '}'

dofile(debug.getinfo(1, "S").source:match("^@(.*/)") .. "seed-limit.lua")

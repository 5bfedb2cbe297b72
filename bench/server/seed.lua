-- One request of ACTION with DATA (a JSON object) per call, for filling the books with sales
-- invoices or receipts beside the purchase invoices of create.lua.
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
wrk.body = '{"action":"' .. os.getenv("ACTION") .. '","token":"' .. os.getenv("TOKEN") .. '","data":' .. os.getenv("DATA") .. '}'

local limit = tonumber(os.getenv("SEED_COUNT") or "")
local answered = 0
function response(status, headers, body)
  answered = answered + 1
  if limit and answered >= limit then wrk.thread:stop() end
end

-- update_record of one purchase invoice (id 1, three lines), as the page sends an edit. With
-- VERSIONED=1 each request carries the version the previous reply gave, as a desk that opened
-- the record last does, so the server checks it on every save; without it, none is sent.
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
local versioned = os.getenv("VERSIONED") == "1"
local version = 1

local function body()
  return '{"action":"update_record","token":"' .. os.getenv("TOKEN") .. '","data":{"entity":"invoice","id":1,' ..
    (versioned and ('"version":' .. version .. ',') or '') ..
    '"date":"1404/01/05","description":"bench","invoice_no":"B-1","lines":[' ..
    '{"line_total":1500,"product_name":"A","quantity":1.5,"unit_price":1000},' ..
    '{"line_total":250000,"product_name":"کالای دوم","quantity":1,"unit_price":250000},' ..
    '{"line_total":3000000,"product_name":"C","quantity":3,"unit_price":1000000}],' ..
    '"order_no":"O-1","total_amount":3251500,"total_qty":5.5}}'
end

function request()
  return wrk.format(nil, nil, nil, body())
end

-- The reply's last version is the record's, also in a refusal that carries it as it is now.
refused = 0
function response(status, headers, reply)
  local v = reply:match('.*"version":(%d+)')
  if v then version = tonumber(v) end
  if reply:find('"success":false', 1, true) then refused = refused + 1 end
end

function done(summary, latency, requests)
  if refused > 0 then io.stderr:write("update.lua: " .. refused .. " updates refused\n") end
end

-- update_record of a purchase invoice of three lines, as the page sends it, over the bench's
-- first RECORDS invoices in turn (each thread starting elsewhere, so they rarely meet on one).
local records = tonumber(os.getenv("RECORDS") or "100")
local token = os.getenv("TOKEN")
local threads = 0
function setup(thread)
  thread:set("start", threads * 37)
  threads = threads + 1
end

local n
function init(args)
  n = start or 0
end

wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
function request()
  n = n % records + 1
  return wrk.format(nil, nil, nil,
    '{"action":"update_record","token":"' .. token .. '","data":{"entity":"invoice","id":' .. n ..
    ',"date":"1404/01/06","description":"bench edit ' .. n .. '","invoice_no":"B-1","lines":[' ..
    '{"line_total":1500,"product_name":"A","quantity":1.5,"unit_price":1000},' ..
    '{"line_total":250000,"product_name":"کالای دوم","quantity":1,"unit_price":250000},' ..
    '{"line_total":3000000,"product_name":"C","quantity":3,"unit_price":1000000}],' ..
    '"order_no":"O-1","total_amount":3251500,"total_qty":5.5}}')
end

dofile(debug.getinfo(1, "S").source:match("^@(.*/)") .. "seed-limit.lua")

-- One purchase invoice per request, as the page sends it.
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
-- TOKEN: a session of the bench user (run.sh signs in first).
wrk.body = '{"action":"create_invoice","token":"' .. os.getenv("TOKEN") .. '","data":{"date":"1404/01/05","description":"bench",' ..
  '"invoice_no":"B-1","lines":[' ..
  '{"line_total":1500,"product_name":"A","quantity":1.5,"unit_price":1000},' ..
  '{"line_total":250000,"product_name":"کالای دوم","quantity":1,"unit_price":250000},' ..
  '{"line_total":3000000,"product_name":"C","quantity":3,"unit_price":1000000}],' ..
  '"order_no":"O-1","total_amount":3251500,"total_qty":5.5}}'

dofile(debug.getinfo(1, "S").source:match("^@(.*/)") .. "seed-limit.lua")

-- One receipt of 50 cheques per request, due on days spread over a year, as the page sends it.
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
local token = os.getenv("TOKEN")
local n = 0
function request()
  n = n + 1
  local checks = {}
  for i = 1, 50 do
    local k = n * 50 + i
    checks[i] = string.format('{"check_no":"%d","amount":100000,"check_date":"1404/%02d/%02d"}',
                              k, k % 12 + 1, k % 29 + 1)
  end
  local body = '{"action":"create_receipt","token":"' .. token .. '","data":{"date":"1404/01/05",' ..
    '"description":"bench","invoice_no":"R","sale_id":null,"is_non_cash":true,"cash_amount":0,' ..
    '"non_cash_amount":5000000,"total_amount":5000000,"checks":[' .. table.concat(checks, ",") .. ']}}'
  return wrk.format(nil, nil, nil, body)
end

dofile(debug.getinfo(1, "S").source:match("^@(.*/)") .. "seed-limit.lua")

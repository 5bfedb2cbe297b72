wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
wrk.body = '{"action":"list_invoices","token":"' .. os.getenv("TOKEN") .. '","data":{}}'

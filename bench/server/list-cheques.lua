wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
wrk.body = '{"action":"list_cheques","token":"' .. os.getenv("TOKEN") .. '","data":{}}'

-- Loaded by the request scripts: with SEED_COUNT set, each wrk thread stops after that many
-- answers (how the benchmarks fill the books with an exact number of records).
local limit = tonumber(os.getenv("SEED_COUNT") or "")
local answered = 0
function response(status, headers, body)
  answered = answered + 1
  if limit and answered >= limit then wrk.thread:stop() end
end

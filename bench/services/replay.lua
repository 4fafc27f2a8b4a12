-- Replays request lines from a file: GET paths, or (when a path is given) bodies posted
-- to that path. Arguments: FILE [POST_PATH|-] [MODE] [DELAY_MS] [THREADS].
--   MODE "spread" (default): each thread starts at its own line and goes round the file.
--   MODE "slice": each thread takes a slice of the file of its own, once; a thread past
--   its slice starts it again, and the result counts those lines as "reused" (a write
--   file of fresh raises is then too short for the run).
--   DELAY_MS: each connection waits that long before each request (a bounded rate).
--   THREADS: wrk's -t (for the slices).
local lines = {}
local index = 1
local first, last = 1, 1
local post_path = nil
local slice = false
local pause = 0
local threads = 0
local all = {}
local wrapped = false
reused = 0

function setup(thread)
  threads = threads + 1
  thread:set("tid", threads)
  all[#all + 1] = thread
end

function init(args)
  if args[2] and args[2] ~= "-" then post_path = args[2] end
  slice = args[3] == "slice"
  pause = tonumber(args[4] or "0") or 0
  if pause > 0 then
    function delay() return pause end
  end
  if slice then
    -- Only this thread's own lines are kept.
    local count = 0
    for _ in io.lines(args[1]) do count = count + 1 end
    local size = math.floor(count / (tonumber(args[5] or "1") or 1))
    local from, n = (tid - 1) * size + 1, 0
    for line in io.lines(args[1]) do
      n = n + 1
      if n >= from and n < from + size then lines[#lines + 1] = line end
    end
    first, last, index = 1, #lines, 1
  else
    for line in io.lines(args[1]) do lines[#lines + 1] = line end
    index = (tid * 4099) % #lines + 1
  end
end

function request()
  if slice and index > last then
    index = first
    wrapped = true
  end
  local line = lines[index]
  if slice then
    index = index + 1
    if wrapped then reused = reused + 1 end
  else
    index = index % #lines + 1
  end
  if post_path then
    return wrk.format("POST", post_path, {["Content-Type"] = "application/json"}, line)
  end
  return wrk.format("GET", line)
end

function done(summary, latency, requests)
  local again = 0
  for _, t in ipairs(all) do again = again + (t:get("reused") or 0) end
  io.write(string.format("RESULT rps=%.0f p99_ms=%.2f p50_ms=%.2f errors=%d bad_status=%d reused=%d\n",
    summary.requests / (summary.duration / 1e6), latency:percentile(99) / 1000,
    latency:percentile(50) / 1000, summary.errors.connect + summary.errors.read + summary.errors.write
      + summary.errors.timeout, summary.errors.status, again))
end

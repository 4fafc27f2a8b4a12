-- Replays request lines from a file: GET paths, or (when wrk.method is POST) bodies
-- posted to the path given on the command line. Each thread starts at its own line.
local lines = {}
local index = 1
local post_path = nil
local threads = 0

function setup(thread)
  threads = threads + 1
  thread:set("tid", threads)
end

function init(args)
  for line in io.lines(args[1]) do lines[#lines + 1] = line end
  post_path = args[2]
  index = (tid * 4099) % #lines + 1
end

function request()
  local line = lines[index]
  index = index % #lines + 1
  if post_path then
    return wrk.format("POST", post_path, {["Content-Type"] = "application/json"}, line)
  end
  return wrk.format("GET", line)
end

function done(summary, latency, requests)
  io.write(string.format("RESULT rps=%.0f p99_ms=%.2f p50_ms=%.2f errors=%d bad_status=%d\n",
    summary.requests / (summary.duration / 1e6), latency:percentile(99) / 1000,
    latency:percentile(50) / 1000, summary.errors.connect + summary.errors.read + summary.errors.write
      + summary.errors.timeout, summary.errors.status))
end

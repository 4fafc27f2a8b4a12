// A loopback HTTP server in the node process that runs the web HTTP test: the answers the
// test asks for, started before the module's main().
Module["preRun"] = Module["preRun"] || [];
Module["preRun"].push(function () {
  addRunDependency("http-server");
  var server = require("http").createServer(function (req, res) {
    var body = [];
    req.on("data", function (c) { body.push(c); });
    req.on("end", function () {
      var url = req.url;
      if (url === "/ok") {
        res.end("hello");
      } else if (url === "/echo") {
        // What arrived: the method, the content type (none is sent) and the body.
        res.end(req.method + " " + (req.headers["content-type"] || "-") + " " + Buffer.concat(body).toString());
      } else if (url === "/big") {
        res.end("x".repeat(5000));
      } else if (url === "/slow") {
        setTimeout(function () { res.end("late"); }, 3000);
      } else if (url === "/redirect") {
        res.writeHead(302, { Location: "/ok" });
        res.end();
      } else {
        res.writeHead(404);
        res.end("missing");
      }
    });
  });
  server.listen(0, "127.0.0.1", function () {
    Module["testBase"] = "http://127.0.0.1:" + server.address().port;
    server.unref(); // the test's end ends the process
    removeRunDependency("http-server");
  });
});

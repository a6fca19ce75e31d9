// The worker's side (the end of lossless_join_worker(), after the compiled
// engine): answers the page's requests, one at a time, in order.
//   request {id, kind: "explain" | "verdict" | "report", bytes: Uint8Array}
//   reply   {id, json: string} or {id, report: Uint8Array}, or
//           {id, failure: string} when the engine itself failed
var engine = create_engine();
self.onmessage = function (event) {
  var request = event.data;
  engine.then(function (module) {
    var reply = {id: request.id};
    var transfer = [];
    try {
      if (request.kind === 'report') {
        reply.report = module.report_bytes(request.bytes);
        transfer.push(reply.report.buffer);
      } else if (request.kind === 'verdict') {
        reply.json = module.verdict_json(request.bytes);
      } else {
        reply.json = module.explain_json(request.bytes);
      }
    } catch (failure) {
      reply.failure = String(failure);
    }
    self.postMessage(reply, transfer);
  }, function (failure) {
    self.postMessage({id: request.id, failure: String(failure)});
  });
};
}

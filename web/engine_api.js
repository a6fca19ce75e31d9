// The engine's JavaScript face, appended to the compiled module: the two
// functions of the page, each over the input's bytes (a Uint8Array).
//   Module.explain_json(bytes) -> string, the explanation document's JSON
//   Module.report_bytes(bytes) -> Uint8Array, the report as the command line
//                                 writes it (or the error document's JSON)
//   Module.verdict_json(bytes) -> string, the normal run's verdict document

// Calls the export named name on bytes and returns the bytes of its result.
function lj_call(name, bytes) {
  var input = Module['_malloc'](bytes.length + 1);
  var length = Module['_malloc'](4);
  try {
    HEAPU8.set(bytes, input);
    var result = Module['_' + name](input, bytes.length, length);
    if (!result) throw new Error('out of memory');
    var n = HEAPU32[length >> 2];
    var copy = HEAPU8.slice(result, result + n);
    Module['_lj_free'](result);
    return copy;
  } finally {
    Module['_free'](input);
    Module['_free'](length);
  }
}

Module['explain_json'] = function (bytes) {
  return new TextDecoder('utf-8').decode(lj_call('lj_explain_json', bytes));
};

Module['verdict_json'] = function (bytes) {
  return new TextDecoder('utf-8').decode(lj_call('lj_verdict_json', bytes));
};

Module['report_bytes'] = function (bytes) {
  return lj_call('lj_report_bytes', bytes);
};

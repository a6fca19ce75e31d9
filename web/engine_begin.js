// The compiled engine, wrapped in one function that the page never calls
// itself: it starts a Web Worker from the function's text (a page opened
// from disk may not load a worker script from a file), and the worker runs
// it. Closed by worker.js.
function lossless_join_worker() {

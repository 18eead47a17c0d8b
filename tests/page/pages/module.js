// Runs body(module) once the page has loaded, with the test module's
// scriptable object; an exception it does not catch fails the run.
function withModule(body) {
  window.onload = function () {
    body(document.getElementById("module"));
  };
}

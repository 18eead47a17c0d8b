
// Appended in the test build only: the loaded module's instance, for the
// tests' own exports (sirko_test_*).
export function testingCore() { return core; }

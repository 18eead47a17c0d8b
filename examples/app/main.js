// The app's whole use of the package: one Receiver, its outcome shown and
// logged (the browser tests read the console).
import { Receiver } from 'sirko-audio';

function report(kind, text) {
  document.getElementById('outcome').textContent = `${kind}: ${text}`;
  console.log(`sirko-outcome ${JSON.stringify({ face: 'receiver', kind, text })}`);
}

new Receiver().record().then((received) => report('capturesuccess', received.message),
                             (error) => report(error.name, error.message));

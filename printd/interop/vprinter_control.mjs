// SPDX-License-Identifier: Apache-2.0
// One line to the virtual printer's control port ("paper out", "status"), its one-line answer.
import net from 'node:net';

export function control(port, line) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1', () => socket.write(line + '\n'));
    let answer = '';
    socket.on('data', (d) => {
      answer += d;
      if (answer.includes('\n')) {
        socket.end();
        resolve(answer.trim());
      }
    });
    socket.on('error', reject);
  });
}

// A control step: {"line": ..., "until": TEXT, "timeoutMs": N}. With "until" the line is sent again
// every 50 ms until its answer contains TEXT (a print call's promise resolves once the service has
// accepted the job, before the printer has read it), and the last answer is the result either way:
// the test judges it.
export async function controlStep(port, step) {
  let answer = await control(port, step.line);
  if (step.until === undefined) return answer;
  const deadline = Date.now() + (step.timeoutMs || 10000);
  while (!answer.includes(step.until) && Date.now() < deadline) {
    await new Promise((r) => setTimeout(r, 50));
    answer = await control(port, step.line);
  }
  return answer;
}

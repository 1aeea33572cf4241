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

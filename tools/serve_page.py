#!/usr/bin/env python3
"""Serves the built page on 127.0.0.1 at the port asked for, or at a free one when it is taken (or asked for as
0), and prints its address; text, scripts and the wasm go gzipped to a browser that takes gzip, and every answer
says to ask again (304 while unchanged). ./run-web and the web benchmark use it.

usage: serve_page.py PORT FOLDER
"""
import functools, gzip, http.server, io, os, sys

port, folder = int(sys.argv[1]), sys.argv[2]
COMPRESSED_TYPES = ('text/', 'application/wasm', 'application/manifest+json')


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      '.wasm': 'application/wasm', '.js': 'text/javascript',
                      '.webmanifest': 'application/manifest+json'}
    packed = {}  # path -> (modification time, gzipped bytes)

    def end_headers(self):
        self.send_header('Cache-Control', 'no-cache')
        super().end_headers()

    def send_head(self):
        path = self.translate_path(self.path)
        kind = self.guess_type(path)
        if (not os.path.isfile(path) or 'gzip' not in self.headers.get('Accept-Encoding', '')
                or not kind.startswith(COMPRESSED_TYPES) or self.headers.get('If-Modified-Since')):
            return super().send_head()
        modified = os.stat(path).st_mtime
        if self.packed.get(path, (None,))[0] != modified:
            with open(path, 'rb') as file:
                self.packed[path] = (modified, gzip.compress(file.read(), 9))
        body = self.packed[path][1]
        self.send_response(200)
        self.send_header('Content-Type', kind)
        self.send_header('Content-Encoding', 'gzip')
        self.send_header('Vary', 'Accept-Encoding')
        self.send_header('Content-Length', str(len(body)))
        self.send_header('Last-Modified', self.date_time_string(modified))
        self.end_headers()
        return io.BytesIO(body)


handler = functools.partial(Handler, directory=folder)
try:
    server = http.server.ThreadingHTTPServer(('127.0.0.1', port), handler)
except OSError:
    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), handler)
print(f"Rebote is at http://127.0.0.1:{server.server_address[1]}/  (Ctrl+C stops the server)", flush=True)
try:
    server.serve_forever()
except KeyboardInterrupt:
    pass

#!/usr/bin/env python3
"""Each attack from one loopback address (127.0.0.2) against a signed-in desk at another
(127.0.0.1): the desk's list_invoices latency (p50/p99) with and without the attack, as a ratio,
and the server's resident memory growth at the attack's peak and after it.
Usage: attacks.py SERVER_BINARY"""
import atexit, json, multiprocessing, os, socket, ssl, subprocess, sys, tempfile, threading, time, http.client

server_bin = sys.argv[1]
work = tempfile.mkdtemp()
data = os.path.join(work, "data")
os.mkdir(data, 0o700)
subprocess.run([server_bin, "--data", data, "--add-user", "bench"], input=b"bench pass\n", check=True,
               stderr=subprocess.DEVNULL)
log = open(os.path.join(work, "log"), "w+")
proc = subprocess.Popen([server_bin, "--data", data, "--listen", "127.0.0.1:0"], stderr=log)
atexit.register(proc.terminate)  # also when the output's reader goes away early
port = None
for _ in range(200):
    time.sleep(0.05)
    log.seek(0)
    for line in log:
        if "listening on https://" in line:
            port = int(line.rsplit(":", 1)[1].split("/")[0])
    if port:
        break
ctx = ssl.create_default_context(cafile=os.path.join(data, "cert.pem"))
api = "/accounting/api.php"

def cpu_seconds():
    with open(f"/proc/{proc.pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

def rss_kb():
    with open(f"/proc/{proc.pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS"):
                return int(line.split()[1])

def desk_conn():
    return http.client.HTTPSConnection("127.0.0.1", port, context=ctx, timeout=10)

def post(conn, body):
    conn.request("POST", api, json.dumps(body), {"Content-Type": "application/json"})
    r = conn.getresponse()
    return r.status, json.loads(r.read())

c = desk_conn()
token = post(c, {"action": "login", "data": {"username": "bench", "password": "bench pass"}})[1]["data"]["token"]
def invoice(no):
    return {"invoice_no": no, "order_no": "1", "date": "1403/01/01", "description": "",
            "lines": [{"product_name": "A", "quantity": 1, "unit_price": 1000, "line_total": 1000}],
            "total_amount": 1000, "total_qty": 1}

for i in range(50):
    st, env = post(c, {"action": "create_invoice", "token": token, "data": invoice(str(i))})
    if not env.get("success"):
        sys.exit(f"the desk's books could not be filled: {env.get('message')}")

acknowledged = []  # the desk's receipts the server answered as saved, by their description

def desk_write(conn):
    """One cash receipt saved by the desk, untimed (a receipt, so the timed list keeps its size);
    noted when the server says it is done."""
    no = f"desk-{len(acknowledged)}-{time.time_ns()}"
    receipt = {"date": "1404/02/11", "total_amount": 500, "cash_amount": 500, "non_cash_amount": 0,
               "is_non_cash": False, "share_zelmavi": 250, "share_darmik": 250, "invoice_no": "",
               "checks": [], "description": no}
    try:
        st, env = post(conn, {"action": "create_receipt", "token": token, "data": receipt})
        if st == 200 and env.get("success"):
            acknowledged.append(no)
    except Exception:
        return  # no answer: nothing the desk may count on
    if not (st == 200 and env.get("success")):
        print(f"the desk's save was refused: {st} {env.get('message')}", file=sys.stderr)

def desk_run(seconds):
    """list_invoices on a kept-alive connection, plus a new connection every tenth call (before
    it the old one saves an invoice, untimed); and the server's CPU meanwhile, in percent of one
    core."""
    lat, refused, conn, end = [], 0, desk_conn(), time.time() + seconds
    cpu_start = cpu_seconds()
    i = 0
    while time.time() < end:
        i += 1
        if i % 10 == 0:
            desk_write(conn)
            conn.close()
            conn = desk_conn()
        t = time.perf_counter()
        try:
            st, env = post(conn, {"action": "list_invoices", "token": token, "data": {}})
            if st != 200 or not env.get("success"):
                refused += 1
        except Exception:
            refused += 1
            conn = desk_conn()
        lat.append((time.perf_counter() - t) * 1000)
    cpu = (cpu_seconds() - cpu_start) / seconds * 100
    lat.sort()
    return lat[len(lat) // 2], lat[min(len(lat) - 1, len(lat) * 99 // 100)], refused, cpu

def src_sock():
    s = socket.socket()
    s.bind(("127.0.0.2", 0))
    s.settimeout(5)
    s.connect(("127.0.0.1", port))
    return s

attack_ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
attack_ctx.check_hostname = False
attack_ctx.verify_mode = ssl.CERT_NONE

def tls_sock():
    return attack_ctx.wrap_socket(src_sock())

# The attacker is a process of its own (its threads would otherwise hold the desk's interpreter
# lock); `ready` tells the desk its connections are open.
mp = multiprocessing.get_context("fork")
stop, ready = mp.Event(), mp.Event()

def idle():
    held = []
    for _ in range(1000):
        try: held.append(src_sock())
        except Exception: pass
    ready.set()
    stop.wait()
    for s in held: s.close()

def client_hello():
    """The first bytes a TLS client sends."""
    out = ssl.MemoryBIO()
    try: attack_ctx.wrap_bio(ssl.MemoryBIO(), out).do_handshake()
    except ssl.SSLWantReadError: pass
    return out.read()

def slow():
    """1,000 connections that send a byte every half second: a third stop inside the TLS
    handshake (half a ClientHello, then the rest a byte at a time), a third inside the request's
    headers (one more header line, a byte at a time), a third inside a body they announced. A
    connection the server closes is not reopened."""
    hello = client_hello()
    head = b"POST /accounting/api.php HTTP/1.1\r\nHost: b\r\nContent-Length: 100\r\n"
    held = []  # [socket, the bytes it trickles, how many it has sent]
    for i in range(1000):
        try:
            if i % 3 == 0:
                s = src_sock(); s.send(hello[:len(hello) // 2]); held.append([s, hello[len(hello) // 2:], 0])
            elif i % 3 == 1:
                s = tls_sock(); s.send(head); held.append([s, b"X-a: b\r\n", 0])
            else:
                s = tls_sock(); s.send(head + b"\r\n"); held.append([s, b" ", 0])
        except Exception: pass
    ready.set()
    while not stop.is_set():
        for h in list(held):
            s, filler, n = h
            try: s.send(filler[n % len(filler):][:1]); h[2] += 1
            except Exception: held.remove(h)
        stop.wait(0.5)
    for s, _, _ in held: s.close()

def repeat(make_request):
    def run():
        while not stop.is_set():
            try:
                s = tls_sock(); make_request(s); s.close()
            except Exception:
                pass
    return run

def chunked(s):
    s.send(b"POST /accounting/api.php HTTP/1.1\r\nHost: b\r\nTransfer-Encoding: chunked\r\n\r\n")
    chunk = b"100000\r\n" + b" " * 0x100000 + b"\r\n"
    for _ in range(300):
        if stop.is_set(): break
        s.send(chunk)

def lengthless(s):
    s.send(b"POST /accounting/api.php HTTP/1.1\r\nHost: b\r\n\r\n" + b" " * (50 << 20))

def headers(s):
    s.send(b"POST /accounting/api.php HTTP/1.1\r\nHost: b\r\n" + b"X-a: b\r\n" * 200000 + b"\r\n")

def endless_line(s):
    s.send(b"GET /" + b"a" * (100 << 20))

def ranged(s):
    s.send(b"GET /accounting/lastet.json HTTP/1.1\r\nHost: b\r\nRange: bytes=0-" + b",0-" * 2700 + b"\r\n\r\n")
    s.recv(1 << 20)

def long_names(s):
    body = json.dumps({"action": "login", "data": {"username": "n" * 1900000, "password": "x"}}).encode()
    s.send(b"POST /accounting/api.php HTTP/1.1\r\nHost: b\r\nContent-Length: %d\r\n\r\n" % len(body) + body)
    s.recv(4096)

attacks = [("1,000 idle connections", [idle]), ("1,000 slow connections", [slow]),
           ("chunked 300 MB bodies x4", [repeat(chunked)] * 4), ("length-less 50 MB bodies x4", [repeat(lengthless)] * 4),
           ("200,000 headers x4", [repeat(headers)] * 4), ("endless request line x4", [repeat(endless_line)] * 4),
           ("ranged manifest x4", [repeat(ranged)] * 4), ("1.9 MB login names x4", [repeat(long_names)] * 4)]

def attack(runners):
    """The attacker's process: its threads, until the desk is done."""
    threads = [threading.Thread(target=r, daemon=True) for r in runners]
    for t in threads: t.start()
    stop.wait()
    for t in threads: t.join(timeout=15)

def row(name, p50, p99, ref, cpu, peak_kb, after_kb):
    print(f"{name:30} {p50:8.2f} {p99:8.2f} {p99 / b99:9.2f} {ref:8d} {cpu:8.0f}% {peak_kb / 1024:9.1f} {after_kb / 1024:9.1f}", flush=True)

seconds = float(os.environ.get("SECONDS_PER_RUN", "4"))
base_rss = rss_kb()
b50, b99, bref, bcpu = desk_run(seconds)
print(f"{'attack':30} {'p50 ms':>8} {'p99 ms':>8} {'p99/base':>9} {'refused':>8} {'srv CPU':>9} {'peak +MB':>9} {'after +MB':>9}")
row("none (baseline)", b50, b99, bref, bcpu, 0, 0)
for name, runners in attacks:
    stop.clear(); ready.clear()
    if not any(r in (idle, slow) for r in runners): ready.set()
    attacker = mp.Process(target=attack, args=(runners,), daemon=True)
    attacker.start()
    ready.wait(60)
    time.sleep(0.5)
    peak = [rss_kb()]
    sampling = threading.Event()
    def sample():
        while not sampling.is_set():
            peak[0] = max(peak[0], rss_kb()); time.sleep(0.05)
    st = threading.Thread(target=sample); st.start()
    p50, p99, ref, cpu = desk_run(seconds)
    stop.set()
    attacker.join(20)
    if attacker.is_alive(): attacker.kill(); attacker.join()
    time.sleep(1)
    sampling.set(); st.join()
    row(name, p50, p99, ref, cpu, peak[0] - base_rss, rss_kb() - base_rss)
# The same desk once more with no attack: how far the machine's own load moved the figures.
p50, p99, ref, cpu = desk_run(seconds)
row("none (again, at the end)", p50, p99, ref, cpu, 0, rss_kb() - base_rss)
listed = {r["description"] for r in post(desk_conn(), {"action": "list_receipts", "token": token, "data": {}})[1]["data"]}
kept = sum(1 for no in acknowledged if no in listed)
print(f"the desk's acknowledged writes: {len(acknowledged)}, kept: {kept}")
proc.terminate(); proc.wait()
print("baseline: the same desk on the same server with no attack; desk at 127.0.0.1, attack from 127.0.0.2;"
      " srv CPU: the server's, while the desk ran")

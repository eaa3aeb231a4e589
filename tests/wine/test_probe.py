"""The running-instance probe and the wait, against real loopback endpoints.

Each endpoint (the fixture `endpoints`) is a plain socket server that keeps the raw bytes
of every request it receives, so that the exact request line and headers are checked,
not what an HTTP library makes of them."""

from __future__ import annotations

import json
import time

import pytest

from rig import HANG, box_text, dead_port, response, wait_for

STILL_OPEN = box_text(6)


def write_record(profile, content) -> None:
    path = profile.unix(profile.record)
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(content if isinstance(content, bytes) else json.dumps(content).encode())


def probe(wine, build, profile, env_extra=None) -> tuple[bool, int]:
    """appRunning as the setup runs it: whether the application is open, and the
    milliseconds that the probe took."""
    env = dict(profile.env, **(env_extra or {}))
    r = wine.run(build.tool("pingtool"), "probe", env=env, timeout=HANG)
    assert r.returncode in (0, 1), (r.returncode, r.stdout, r.stderr)
    result, elapsed = map(int, r.stdout.split())
    assert result == r.returncode
    return result == 1, elapsed


def header_lines(raw: bytes) -> list[bytes]:
    return raw.split(b"\r\n\r\n", 1)[0].split(b"\r\n")


@pytest.mark.parametrize(
    "reply, running",
    [
        (response(200, b'{"ok":true}'), True),
        (response(200), True),
        (b"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nbody without a length", True),
        (response(204), False),
        (response(500, b"broken"), False),
        (response(404), False),
    ],
    ids=["200-body", "200-empty", "200-unframed", "204", "500", "404"],
)
def test_status_decides_and_request_is_exact(wine, build, profile, endpoints, reply, running):
    e = endpoints(lambda raw: reply)
    write_record(profile, {"URL": e.url, "Token": "s3cret-T0k"})
    assert probe(wine, build, profile)[0] is running
    assert len(e.requests) == 1
    lines = header_lines(e.requests[0])
    assert lines[0] == b"POST /api/ping HTTP/1.1"
    assert b"X-Aiquillsift-Token: s3cret-T0k" in lines[1:]
    assert b"Content-Length: 0" in lines[1:]
    assert not any(l.lower().startswith(b"cookie:") for l in lines)
    # The header is sent once, under its canonical name only.
    assert sum(l.lower().startswith(b"x-aiquillsift-token:") for l in lines) == 1


def test_record_keys_in_other_case_with_further_keys(wine, build, profile, endpoints):
    e = endpoints(lambda raw: response(200))
    write_record(profile, b'{"pid": 4242, "url": "%s", "TOKEN": "abc", "extra": {"URL": 1}}' % e.url.encode())
    assert probe(wine, build, profile)[0] is True
    assert b"X-Aiquillsift-Token: abc" in header_lines(e.requests[0])


def test_url_ending_in_slash_keeps_both_slashes(wine, build, profile, endpoints):
    e = endpoints(lambda raw: response(200))
    write_record(profile, {"URL": e.url + "/", "Token": "t"})
    assert probe(wine, build, profile)[0] is True
    assert header_lines(e.requests[0])[0] == b"POST //api/ping HTTP/1.1"


def test_empty_token_still_sends_the_header(wine, build, profile, endpoints):
    e = endpoints(lambda raw: response(200))
    write_record(profile, {"URL": e.url, "Token": ""})
    assert probe(wine, build, profile)[0] is True
    assert b"\r\nX-Aiquillsift-Token: \r\n" in e.requests[0]


@pytest.mark.parametrize("token", ["a\nX-Evil: 1", "a\r\nX-Evil: 1", "\r", "a\x01"])
def test_token_with_control_character_sends_nothing(wine, build, profile, endpoints, token):
    e = endpoints(lambda raw: response(200))
    write_record(profile, {"URL": e.url, "Token": token})
    assert probe(wine, build, profile)[0] is False
    assert e.connections == 0


def test_tab_in_token_is_sent(wine, build, profile, endpoints):
    e = endpoints(lambda raw: response(200))
    write_record(profile, {"URL": e.url, "Token": "a\tb"})
    assert probe(wine, build, profile)[0] is True
    assert b"\r\nX-Aiquillsift-Token: a\tb\r\n" in e.requests[0]


@pytest.mark.parametrize(
    "make_url",
    [
        lambda base: " " + base,                      # white space before the scheme
        lambda base: base.replace("http", "ftp", 1),  # not http or https
        lambda base: base + "/x HTTP/1.1\r\nX-Evil: 1\r\n\r\nPOST /y",  # line break in the target
    ],
    ids=["leading-space", "ftp", "line-break"],
)
def test_url_that_cannot_be_requested(wine, build, profile, endpoints, make_url):
    e = endpoints(lambda raw: response(200))
    write_record(profile, {"URL": make_url(e.url), "Token": "t"})
    assert probe(wine, build, profile)[0] is False
    assert e.connections == 0


@pytest.mark.parametrize(
    "record",
    [None, b"\xef\xbb\xbf{\"URL\":\"%s\"}", b"[{\"URL\":\"%s\"}]", b"{\"URL\":\"\"}", b"{\"URL\":null}"],
    ids=["no-record", "bom", "array", "empty-url", "null-url"],
)
def test_record_that_names_no_endpoint(wine, build, profile, endpoints, record):
    e = endpoints(lambda raw: response(200))
    if record is not None:
        write_record(profile, record.replace(b"%s", e.url.encode()) if b"%s" in record else record)
    assert probe(wine, build, profile)[0] is False
    assert e.connections == 0


def test_endpoint_that_never_answers_fails_after_the_budget(wine, build, profile, endpoints):
    # The machine's own pace first: the same probe answered at once. What a loaded
    # machine adds to that one, it may add to the budget's end too.
    quick = endpoints(lambda raw: response(200))
    write_record(profile, {"URL": quick.url, "Token": "t"})
    started = time.monotonic()
    _, quick_ms = probe(wine, build, profile)
    quick_wall = time.monotonic() - started

    e = endpoints(lambda raw: None)
    write_record(profile, {"URL": e.url, "Token": "t"})
    started = time.monotonic()
    running, elapsed_ms = probe(wine, build, profile)
    wall = time.monotonic() - started
    assert running is False
    assert e.connections == 1
    assert 1500 <= elapsed_ms <= 4000 + quick_ms, (elapsed_ms, quick_ms)
    assert wall < 20 + quick_wall, (wall, quick_wall)


def test_endpoint_that_closes_at_once(wine, build, profile, endpoints):
    e = endpoints(lambda raw: b"")
    write_record(profile, {"URL": e.url, "Token": "t"})
    running, elapsed_ms = probe(wine, build, profile)
    assert running is False
    assert e.connections >= 1
    assert elapsed_ms < 1500


def test_nothing_listening(wine, build, profile):
    write_record(profile, {"URL": f"http://127.0.0.1:{dead_port()}", "Token": "t"})
    running, elapsed_ms = probe(wine, build, profile)
    assert running is False
    assert elapsed_ms < 2500


@pytest.mark.parametrize("final, running", [(200, True), (500, False)])
def test_redirect_follows_client_default(wine, build, profile, endpoints, final, running):
    # WinHTTP follows the 302 itself, as a GET of the new place; the final status decides.
    def answer(raw):
        if raw.startswith(b"POST /api/ping "):
            return response(302, extra=b"Location: /moved\r\n")
        return response(final)

    e = endpoints(answer)
    write_record(profile, {"URL": e.url, "Token": "t"})
    assert probe(wine, build, profile)[0] is running
    assert [header_lines(r)[0] for r in e.requests] == [b"POST /api/ping HTTP/1.1", b"GET /moved HTTP/1.1"]


@pytest.mark.parametrize("proxy_kind", ["dead", "answering"])
@pytest.mark.parametrize("host", ["127.0.0.1", "localhost", "LocalHost"])
def test_loopback_ignores_proxy_settings(wine, build, profile, endpoints, host, proxy_kind):
    proxy = endpoints(lambda raw: response(502))
    e = endpoints(lambda raw: response(200))
    write_record(profile, {"URL": f"http://{host}:{e.port}", "Token": "t"})
    proxy_url = proxy.url if proxy_kind == "answering" else f"http://127.0.0.1:{dead_port()}"
    assert probe(wine, build, profile, {"http_proxy": proxy_url})[0] is True
    assert proxy.connections == 0
    assert len(e.requests) == 1


def test_other_hosts_follow_proxy_settings(wine, build, profile, endpoints):
    # Shows that the proxy setting of the loopback test is in force at all.
    proxy = endpoints(lambda raw: response(200))
    write_record(profile, {"URL": "http://quillsift.invalid", "Token": "t"})
    assert probe(wine, build, profile, {"http_proxy": proxy.url})[0] is True
    assert len(proxy.requests) == 1
    first = header_lines(proxy.requests[0])[0]
    assert first.startswith(b"POST http://quillsift.invalid") and first.endswith(b"/api/ping HTTP/1.1")


# ------------------------------------------------------------------------------ wait


class App:
    """Stands in for the application's endpoint: answers 200 while open."""

    def __init__(self, endpoints):
        self.open = True
        self.endpoint = endpoints(lambda raw: response(200 if self.open else 503))


def test_wait_not_open_returns_at_once(wine, build, profile, boxes):
    r = wine.run(build.tool("waittool"), env=profile.env, timeout=HANG)
    assert r.returncode == 1
    boxes.none(0.5)


def test_wait_asks_again_after_each_ok_until_closed(wine, build, profile, boxes, endpoints):
    app = App(endpoints)
    write_record(profile, {"URL": app.endpoint.url, "Token": "t"})
    with wine.started(build.tool("waittool"), env=profile.env) as proc:
        box = boxes.next()
        for _ in range(2):
            assert box.text == STILL_OPEN
            assert box.buttons == ["OK", "Cancel"] and box.icon == "warning"
            pings, clicked = app.endpoint.connections, time.monotonic()
            box.press("OK")
            box = boxes.next()
            # The pause of 1 s before the next probe, counted from before the click: a box
            # driver slowed by a loaded machine cannot make it look shorter.
            assert app.endpoint.accepted[pings] - clicked >= 0.95
        # Closed while the prompt shows: the probe after OK finds it gone.
        app.open = False
        pings = app.endpoint.connections
        box.press("OK")
        assert wine.finish(proc).returncode == 1
        assert app.endpoint.connections == pings + 1


def test_wait_cancel_gives_up_at_once(wine, build, profile, boxes, endpoints):
    app = App(endpoints)
    write_record(profile, {"URL": app.endpoint.url, "Token": "t"})
    with wine.started(build.tool("waittool"), env=profile.env) as proc:
        box = boxes.next()
        assert box.text == STILL_OPEN
        box.press("Cancel")
        assert wine.finish(proc, timeout=HANG).returncode == 0
        assert app.endpoint.connections == 1


# ------------------------------------------------- with the sample application open


@pytest.fixture
def sample_app(wine, build, profile):
    """The sample application running with the profile's environment, until closed."""
    if not (build.has("AIQuillsift") and build.has("closeapp")):
        pytest.skip("the build has no sample application")
    record = profile.unix(profile.record)
    proc = wine.spawn(build.dir / "AIQuillsift.exe", env=profile.env)

    def ready():
        try:
            return json.loads(record.read_text()).get("URL")
        except (OSError, ValueError):
            return None

    wait_for(ready, what="the running-instance record")
    closed = {"done": False}

    def close():
        assert wine.run(build.tool("closeapp")).returncode == 0
        wine.finish(proc, timeout=HANG)
        closed["done"] = True

    yield close
    if not closed["done"]:
        wine.run(build.tool("closeapp"))
        wine.finish(proc, timeout=HANG)


def test_sample_app_answers_the_probe(wine, build, profile, sample_app):
    assert probe(wine, build, profile)[0] is True
    sample_app()
    assert probe(wine, build, profile)[0] is False


def test_wait_with_sample_app_until_closed(wine, build, profile, boxes, sample_app):
    with wine.started(build.tool("waittool"), env=profile.env) as proc:
        box = boxes.next()
        assert box.text == STILL_OPEN
        box.press("OK")
        box = boxes.next()  # still open: asked again
        assert box.text == STILL_OPEN
        sample_app()
        box.press("OK")
        assert wine.finish(proc, timeout=HANG).returncode == 1
        boxes.none(0.5)


def test_wait_with_sample_app_cancel(wine, build, profile, boxes, sample_app):
    with wine.started(build.tool("waittool"), env=profile.env) as proc:
        boxes.next().press("Cancel")
        assert wine.finish(proc, timeout=HANG).returncode == 0

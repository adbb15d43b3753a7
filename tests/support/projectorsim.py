#!/usr/bin/env python3
"""A simulated projector for the test LAN: a media renderer with the vendor
command action, written on the Python standard library alone (its own SSDP,
HTTP, SOAP and GENA), so that it shares no code with the stack it tests.

  projectorsim.py --addr 10.77.0.2 --uuid UUID [--port 49152] [--control 49153]
                  [--name NAME] [--no-command-result] [--no-vro]
                  [--fetch-dir DIR] [--notify-interval S] [--max-age S]

It announces itself on ADDR (multicast on that interface only), answers
M-SEARCH, serves its description and SCPDs, answers the SOAP actions of
AVTransport, RenderingControl and ConnectionManager (with X_VroCommand:
"CommandParam" in, "CommandResult" out, no InstanceID), takes GENA
subscriptions and sends events. It prints "ready" once it listens.

Tests script it through the control port: one JSON object per line in, one
JSON object per line out ({"ok": true, ...} or {"ok": false, "error": ...}).

  {"op": "ping"}
  {"op": "answer", "action": A, "out": {NAME: VALUE, ...}}   fixed out-values
  {"op": "fault", "action": A, "code": 701, "description": D}
  {"op": "delay", "action": A, "ms": N}
  {"op": "silence", "action": A}     read the request, never answer it
  {"op": "clear", "action": A}       back to the default behaviour
  {"op": "times", "action": A, "count": N}   the script of A (fault, delay,
                                     silence, answer) serves the next N requests
                                     of A only, then A is back to the default
  {"op": "subscribe", "service": S, "status": N}   answer SUBSCRIBE of S with
                                     status N (0: close without an answer;
                                     200: accept again)
  {"op": "lastchange", "service": S, "instances": [[ID, {VAR: VAL, ...}], ...]}
                                     LastChange event to every subscriber of S;
                                     an empty dict gives an empty InstanceID
  {"op": "event", "service": S, "vars": {NAME: VALUE, ...}}
  {"op": "timeout", "seconds": N}   grant N seconds to later subscriptions
  {"op": "requests"}                 every action received so far, in order, each
                                     with "t": its arrival on the monotonic clock
  {"op": "fetches"}                  every URI that SetAVTransportURI gave, fetched
                                     as a projector would: "uri", "instance",
                                     "status", "size", "md5" of the bytes, "type"
                                     (Content-Type), "t" set and "done" fetched
                                     (monotonic clock), "file" (with --fetch-dir)
  {"op": "seq_jump", "service": S, "add": N}
                                     the next event to each subscriber of S carries
                                     its SEQ plus N (mod 2^32); the count then goes
                                     on as before, as from a device that garbled it
  {"op": "no_fetch", "count": N}     the next N SetAVTransportURI are answered and
                                     played as ever, but their URI is never
                                     fetched (listed in "fetches" with "skipped")
  {"op": "reset_log"}                forget the requests and fetches so far
  {"op": "wrong_positions"}          how many AVTransport or RenderingControl
                                     requests named an InstanceID other than 0
                                     to 3 (answered with fault 718); never reset
  {"op": "subscriptions"}            SUBSCRIBE/UNSUBSCRIBE requests so far; the
                                     services subscribed now ("active") and those
                                     of them whose initial event went out ("opened")
  {"op": "byebye"}                   ssdp:byebye now, and no more alives
  {"op": "alive"}                    back on the network after a byebye: ssdp:alive
                                     at once and on its cadence again
  {"op": "quiet", "seconds": N}      no alives and no search answers for N seconds
                                     (the rest answers as ever), as a projector
                                     whose announcements a sleeping PC never heard
  {"op": "vanish"}                   gone without a word, as a projector whose
                                     address changed: no more alives or search
                                     answers, and its HTTP port is closed (the
                                     control port stays for the test)
  {"op": "vro"}                      the moderator family's state: participants,
                                     moderator, display and presenter modes, the
                                     four AVTransport instances
  {"op": "reply", "command": C, "result": R}   answer the vendor command named C
                                     with the text R (null: back to the default)
  {"op": "configure", "password": P, "push_allowed": N, "name_udn": U,
   "name": NAME, "notices": BOOL, "moderator": ID, "display_mode": N}
                                     the projector side's settings (each optional):
                                     the moderator password (default "secret"),
                                     the allowed flag of VRO_PUSH_ALLOWED for a PC
                                     that is not the moderator while one rules
                                     (default 0), the UDN its VRO_GET_DMR_NAME
                                     answer names (default its own: another one
                                     answers as another projector), its name, and
                                     whether state changes send notices (default on);
                                     "moderator" hands the role to a PC id (null: none);
                                     "display_mode" sets the display mode silently

The moderator family (X_VroCommand, fields joined by ";"): VRO_DMC_NOTIFY
enters the PC in the presence list and answers the moderator's id or "NULL";
VRO_DMC_QUIT takes it out (and ends its moderator role); VRO_GET_DMC_LIST
answers "id,name,position" per PC; VRO_SET_MODERATOR takes the role with the
password; VRO_STOP_MODERATOR gives it back; VRO_SET_DISPLAY_MODE and
VRO_GET_DISPLAY_MODE; VRO_SET_SCREEN_INDEX places a PC; VRO_PUSH_ALLOWED; VRO_CLEAR
and VRO_CLEAR_SCREEN empty all or one AVTransport instance; VRO_SET_PRESENTER;
VRO_GET_DMR_NAME. Changes of the list, the display mode and the presenter mode
go out as notices: the X_ARG_TYPE_CommonInfo variable of a LastChange event
(VRO_DMC_LIST_CHANGED, VRO_DISPLAY_CHANGED, VRO_PRESENTER_CHANGED), to the
subscribers of AVTransport and of ConnectionManager (a controller may
subscribe to either). Any other command text is answered with itself. An
"answer" script for X_VroCommand overrides all of it. AVTransport keeps one
state per InstanceID 0 to 3; other ids get fault 718.

The projector's own control port, TCP 23, and its gesture port, TCP 9615
(scripted through the same control port):

  {"op": "remote", "challenge": BOOL, "challenge_hex": H, "password": P,
   "mode": M, "bad_digest": M, "split": N, "split_challenge": N,
   "split_ms": N, "join": BOOL, "data_len": N, "drop": BOOL, "ack": BOOL,
   "state": {ITEM: VALUE, ...}}
                                     each optional. With a challenge every new
                                     connection first gets 8 bytes (H, or random)
                                     and every frame must then carry the
                                     lower-case hex MD5 of challenge + password
                                     (Latin-1, "?" for other characters; default
                                     password "projector"). M: "normal" (gets
                                     answer 0x1D with data_len bytes, value
                                     low byte first; sets 0x06), "silent",
                                     "refuse" (0x15), "error" (0x1C), "autherror"
                                     (0x1F); bad_digest says how a wrong digest is
                                     answered (default "autherror"). split: write
                                     every answer in pieces of N bytes, split_ms
                                     apart (split_challenge: the challenge);
                                     drop: close each new connection at once;
                                     ack: false leaves sets unanswered;
                                     join: hold each 0x06 back and send it
                                     in front of the next answer. A frame with a
                                     wrong header or CRC-16/MODBUS gets 0x1C.
                                     ITEM: input, volume, freeze, blank, power.
  {"op": "remote_log"}               connections (challenge hex of each), frames
                                     received (hex, digest, whether it was right,
                                     connection index, monotonic time) and the state
  {"op": "gesture", "text": T}       sends T to every open gesture connection
  {"op": "gesture_peers"}            how many gesture connections are open, and
                                     the flood's state ("flooding", "flood_bytes")
  {"op": "gesture_flood", "text": T, "repeat": N, "every_ms": M, "seconds": S}
                                     for S seconds (default 5) writes T repeated N
                                     times (default 1) to every open gesture
                                     connection, then waits M ms (default 0: as
                                     fast as TCP takes it); a hostile projector
  {"op": "gesture_flood_stop"}       ends a flood at once; its byte count

S is the short service name: "AVTransport", "RenderingControl" or
"ConnectionManager". It binds only to ADDR (and the SSDP group), which must be
a loopback or test-LAN address.
"""
import argparse
import hashlib
import http.client
import http.server
import ipaddress
import json
import os
import select
import signal
import socket
import socketserver
import struct
import sys
import threading
import time
import urllib.parse
import uuid as uuidlib
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape, quoteattr

GROUP = "239.255.255.250"
SSDP_PORT = 1900
DEVICE_TYPE = "urn:schemas-upnp-org:device:MediaRenderer:1"
SOAP_NS = "http://schemas.xmlsoap.org/soap/envelope/"
# The test LAN's two subnets (tests/support/testlan.sh) at their widest, as
# --prefix makes them, and loopback.
TEST_NETWORKS = [ipaddress.ip_network("10.77.0.0/16"), ipaddress.ip_network("10.78.0.0/16"),
                 ipaddress.ip_network("127.0.0.0/8")]

# Actions per service: name -> list of (argument, direction, state variable).
AVT_ACTIONS = {
    "SetAVTransportURI": [("InstanceID", "in", "A_ARG_TYPE_InstanceID"), ("CurrentURI", "in", "AVTransportURI"),
                          ("CurrentURIMetaData", "in", "AVTransportURIMetaData")],
    "GetMediaInfo": [("InstanceID", "in", "A_ARG_TYPE_InstanceID"), ("NrTracks", "out", "NumberOfTracks"),
                     ("MediaDuration", "out", "CurrentMediaDuration"), ("CurrentURI", "out", "AVTransportURI"),
                     ("CurrentURIMetaData", "out", "AVTransportURIMetaData"),
                     ("NextURI", "out", "NextAVTransportURI"),
                     ("NextURIMetaData", "out", "NextAVTransportURIMetaData"),
                     ("PlayMedium", "out", "PlaybackStorageMedium"), ("RecordMedium", "out", "RecordStorageMedium"),
                     ("WriteStatus", "out", "RecordMediumWriteStatus")],
    "GetTransportInfo": [("InstanceID", "in", "A_ARG_TYPE_InstanceID"),
                         ("CurrentTransportState", "out", "TransportState"),
                         ("CurrentTransportStatus", "out", "TransportStatus"),
                         ("CurrentSpeed", "out", "TransportPlaySpeed")],
    "GetPositionInfo": [("InstanceID", "in", "A_ARG_TYPE_InstanceID"), ("Track", "out", "CurrentTrack"),
                        ("TrackDuration", "out", "CurrentTrackDuration"),
                        ("TrackMetaData", "out", "CurrentTrackMetaData"), ("TrackURI", "out", "CurrentTrackURI"),
                        ("RelTime", "out", "RelativeTimePosition"), ("AbsTime", "out", "AbsoluteTimePosition"),
                        ("RelCount", "out", "RelativeCounterPosition"),
                        ("AbsCount", "out", "AbsoluteCounterPosition")],
    "GetTransportSettings": [("InstanceID", "in", "A_ARG_TYPE_InstanceID"), ("PlayMode", "out", "CurrentPlayMode"),
                             ("RecQualityMode", "out", "CurrentRecordQualityMode")],
    "GetCurrentTransportActions": [("InstanceID", "in", "A_ARG_TYPE_InstanceID"),
                                   ("Actions", "out", "CurrentTransportActions")],
    "Stop": [("InstanceID", "in", "A_ARG_TYPE_InstanceID")],
    "Play": [("InstanceID", "in", "A_ARG_TYPE_InstanceID"), ("Speed", "in", "TransportPlaySpeed")],
    "Pause": [("InstanceID", "in", "A_ARG_TYPE_InstanceID")],
    "Seek": [("InstanceID", "in", "A_ARG_TYPE_InstanceID"), ("Unit", "in", "A_ARG_TYPE_SeekMode"),
             ("Target", "in", "A_ARG_TYPE_SeekTarget")],
    "Next": [("InstanceID", "in", "A_ARG_TYPE_InstanceID")],
    "Previous": [("InstanceID", "in", "A_ARG_TYPE_InstanceID")],
}
RC_ACTIONS = {
    "GetVolume": [("InstanceID", "in", "A_ARG_TYPE_InstanceID"), ("Channel", "in", "A_ARG_TYPE_Channel"),
                  ("CurrentVolume", "out", "Volume")],
    "SetVolume": [("InstanceID", "in", "A_ARG_TYPE_InstanceID"), ("Channel", "in", "A_ARG_TYPE_Channel"),
                  ("DesiredVolume", "in", "Volume")],
    "GetMute": [("InstanceID", "in", "A_ARG_TYPE_InstanceID"), ("Channel", "in", "A_ARG_TYPE_Channel"),
                ("CurrentMute", "out", "Mute")],
    "SetMute": [("InstanceID", "in", "A_ARG_TYPE_InstanceID"), ("Channel", "in", "A_ARG_TYPE_Channel"),
                ("DesiredMute", "in", "Mute")],
}
CM_ACTIONS = {
    "GetProtocolInfo": [("Source", "out", "SourceProtocolInfo"), ("Sink", "out", "SinkProtocolInfo")],
    "GetCurrentConnectionIDs": [("ConnectionIDs", "out", "CurrentConnectionIDs")],
}

STATE_TYPES = {"A_ARG_TYPE_InstanceID": "ui4", "NumberOfTracks": "ui4", "CurrentTrack": "ui4", "Volume": "ui2",
               "Mute": "boolean", "RelativeCounterPosition": "i4", "AbsoluteCounterPosition": "i4"}


def services(no_vro, no_command_result):
    cm = dict(CM_ACTIONS)
    if not no_vro:
        args = [("CommandParam", "in", "X_ARG_TYPE_CommandParam")]
        if not no_command_result:
            args.append(("CommandResult", "out", "X_ARG_TYPE_CommandResult"))
        cm["X_VroCommand"] = args
    return {
        "AVTransport": ("urn:schemas-upnp-org:service:AVTransport:1", AVT_ACTIONS),
        "RenderingControl": ("urn:schemas-upnp-org:service:RenderingControl:1", RC_ACTIONS),
        "ConnectionManager": ("urn:schemas-upnp-org:service:ConnectionManager:1", cm),
    }


def scpd_text(actions):
    variables = {"LastChange": "yes"}
    out = ['<?xml version="1.0" encoding="utf-8"?>',
           '<scpd xmlns="urn:schemas-upnp-org:service-1-0"><specVersion><major>1</major><minor>0</minor>'
           '</specVersion><actionList>']
    for name, args in actions.items():
        out.append("<action><name>%s</name><argumentList>" % name)
        for arg, direction, var in args:
            out.append("<argument><name>%s</name><direction>%s</direction><relatedStateVariable>%s"
                       "</relatedStateVariable></argument>" % (arg, direction, var))
            variables.setdefault(var, "no")
        out.append("</argumentList></action>")
    out.append("</actionList><serviceStateTable>")
    for var, events in variables.items():
        out.append('<stateVariable sendEvents="%s"><name>%s</name><dataType>%s</dataType></stateVariable>'
                   % (events, var, STATE_TYPES.get(var, "string")))
    out.append("</serviceStateTable></scpd>")
    return "".join(out)


class Projector:
    def __init__(self, args):
        self.args = args
        self.addr = args.addr
        self.uuid = args.uuid
        self.services = services(args.no_vro, args.no_command_result)
        self.lock = threading.Lock()
        self.scripts = {}            # action -> {"out":..., "fault":..., "delay":..., "silence":...}
        self.subscribe_status = {}   # service -> status
        self.grant_seconds = 1800
        self.subscribers = {}        # sid -> {"service", "callbacks", "seq", "sending"}
        self.requests = []
        self.wrong_positions = 0
        self.subscriptions = []
        self.alive = True
        self.quiet_until = 0.0       # no announcements before this time
        self.state = {"volume": 20, "mute": "0"}
        self.instances = {i: {"uri": "", "metadata": "", "transport": "NO_MEDIA_PRESENT"} for i in range(4)}
        # The moderator family's side.
        self.dmcs = []               # [id, name, address, position] in arrival order
        self.moderator = None
        self.display_mode = 0
        self.presenter = 0
        self.config = {"password": "secret", "push_allowed": 0, "name_udn": "", "notices": True}
        self.replies = {}            # command name -> scripted CommandResult
        self.fetches = []            # what each SetAVTransportURI made it fetch
        self.skip_fetches = 0        # SetAVTransportURIs left whose URI is not fetched

    # ---------------------------------------------------------------- texts
    def location(self):
        return "http://%s:%d/description.xml" % (self.addr, self.args.port)

    def description(self):
        parts = ['<?xml version="1.0" encoding="utf-8"?>',
                 '<root xmlns="urn:schemas-upnp-org:device-1-0"><specVersion><major>1</major><minor>0</minor>'
                 '</specVersion><device>',
                 "<deviceType>%s</deviceType>" % DEVICE_TYPE,
                 "<friendlyName>%s</friendlyName>" % escape(self.args.name),
                 "<manufacturer>Simulated</manufacturer><manufacturerURL>http://%s/</manufacturerURL>" % self.addr,
                 "<modelDescription>Projector simulator</modelDescription><modelName>SIM-1</modelName>"
                 "<modelNumber>1</modelNumber><modelURL>http://%s/model</modelURL>" % self.addr,
                 "<serialNumber>SIM0001</serialNumber><UDN>uuid:%s</UDN>" % self.uuid,
                 "<iconList><icon><mimetype>image/png</mimetype><width>48</width><height>48</height>"
                 "<depth>24</depth><url>/icon.png</url></icon></iconList><serviceList>"]
        for short, (stype, _) in self.services.items():
            parts.append("<service><serviceType>%s</serviceType><serviceId>urn:upnp-org:serviceId:%s</serviceId>"
                         "<SCPDURL>/%s.xml</SCPDURL><controlURL>/control/%s</controlURL>"
                         "<eventSubURL>/event/%s</eventSubURL></service>" % (stype, short, short, short, short))
        parts.append("</serviceList></device></root>")
        return "".join(parts)

    # ---------------------------------------------------------------- SSDP
    def ssdp_targets(self):
        targets = ["upnp:rootdevice", "uuid:" + self.uuid, DEVICE_TYPE]
        targets += [stype for stype, _ in self.services.values()]
        return targets

    def usn(self, target):
        return "uuid:" + self.uuid if target.startswith("uuid:") else "uuid:%s::%s" % (self.uuid, target)

    def send_notify(self, nts):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(self.addr))
        s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 2)
        s.bind((self.addr, 0))
        for target in self.ssdp_targets():
            text = "NOTIFY * HTTP/1.1\r\nHOST: %s:%d\r\nNT: %s\r\nNTS: %s\r\nUSN: %s\r\n" % (
                GROUP, SSDP_PORT, target, nts, self.usn(target))
            if nts == "ssdp:alive":
                text += "CACHE-CONTROL: max-age=%d\r\nLOCATION: %s\r\nSERVER: Linux/1.0 UPnP/1.0 sim/1.0\r\n" \
                    % (self.args.max_age, self.location())
            s.sendto((text + "\r\n").encode(), (GROUP, SSDP_PORT))
        s.close()

    def ssdp_loop(self):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind((GROUP, SSDP_PORT))
        s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                     struct.pack("4s4s", socket.inet_aton(GROUP), socket.inet_aton(self.addr)))
        reply = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        reply.bind((self.addr, 0))
        next_alive = 0.0
        s.settimeout(0.2)
        while True:
            now = time.time()
            heard = self.alive and now >= self.quiet_until
            if heard and now >= next_alive:
                self.send_notify("ssdp:alive")
                next_alive = now + self.args.notify_interval
            try:
                data, peer = s.recvfrom(65536)
            except socket.timeout:
                continue
            text = data.decode("latin-1")
            if not text.startswith("M-SEARCH") or not heard:
                continue
            st = ""
            for line in text.split("\r\n"):
                if line.lower().startswith("st:"):
                    st = line[3:].strip()
            matches = self.ssdp_targets() if st == "ssdp:all" else [t for t in self.ssdp_targets() if t == st]
            for target in matches:
                answer = ("HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=%d\r\nEXT:\r\nLOCATION: %s\r\n"
                          "SERVER: Linux/1.0 UPnP/1.0 sim/1.0\r\nST: %s\r\nUSN: %s\r\n\r\n"
                          % (self.args.max_age, self.location(), target, self.usn(target)))
                reply.sendto(answer.encode(), peer)

    # ---------------------------------------------------------------- GENA
    def notify_subscriber(self, sid, body, initial=False):
        with self.lock:
            sub = self.subscribers.get(sid)
            if not sub:
                return False
            sending = sub["sending"]
        # A device delivers a subscriber's events one after another, in SEQ
        # order: notices raised on several threads at once wait their turn
        # rather than overtake one another on parallel connections.
        with sending:
            return self.deliver(sid, body, initial)

    def deliver(self, sid, body, initial=False):
        with self.lock:
            sub = self.subscribers.get(sid)
            if not sub:
                return False
            seq = (sub["seq"] + sub.pop("jump", 0)) % (1 << 32)
            # After 4294967295 the count goes on at 1 (0 opens a count).
            sub["seq"] = sub["seq"] + 1 if sub["seq"] < 0xFFFFFFFF else 1
            callbacks = list(sub["callbacks"])
        for url in callbacks:
            try:
                rest = url.split("://", 1)[1]
                hostport, _, path = rest.partition("/")
                host, _, port = hostport.partition(":")
                conn = http.client.HTTPConnection(host, int(port or 80), timeout=5)
                conn.request("NOTIFY", "/" + path, body.encode(), {
                    "CONTENT-TYPE": 'text/xml; charset="utf-8"', "NT": "upnp:event", "NTS": "upnp:propchange",
                    "SID": sid, "SEQ": str(seq)})
                conn.getresponse().read()
                conn.close()
                if initial:
                    with self.lock:
                        sub["initial_sent"] = True
                return True
            except (OSError, ValueError, http.client.HTTPException):
                continue
        return False

    @staticmethod
    def propertyset(variables):
        body = ['<?xml version="1.0" encoding="utf-8"?><e:propertyset xmlns:e="urn:schemas-upnp-org:event-1-0">']
        for name, value in variables:
            body.append("<e:property><%s>%s</%s></e:property>" % (name, escape(value), name))
        body.append("</e:propertyset>")
        return "".join(body)

    @staticmethod
    def lastchange_text(instances):
        out = ['<Event xmlns="urn:schemas-upnp-org:metadata-1-0/AVT/">']
        for iid, variables in instances:
            if not variables:
                out.append('<InstanceID val="%s"></InstanceID>' % iid)
                continue
            out.append('<InstanceID val="%s">' % iid)
            for name, value in variables.items():
                out.append("<%s val=%s/>" % (name, quoteattr(str(value))))
            out.append("</InstanceID>")
        out.append("</Event>")
        return "".join(out)

    def send_event(self, service, variables):
        with self.lock:
            sids = [sid for sid, sub in self.subscribers.items() if sub["service"] == service]
        body = self.propertyset(variables)
        return sum(1 for sid in sids if self.notify_subscriber(sid, body))

    # ---------------------------------------------------------------- vendor
    def dmc(self, ident):
        for row in self.dmcs:
            if row[0] == ident:
                return row
        return None

    def list_fields(self):
        return ["%s,%s,%d" % (row[0], row[1], row[3]) for row in self.dmcs]

    def notice(self, text):
        """A CommonInfo notice to AVTransport's subscribers, off the SOAP thread."""
        if not self.config["notices"]:
            return
        body = self.propertyset([("LastChange", self.lastchange_text([(0, {"X_ARG_TYPE_CommonInfo": text})]))])

        def send():
            with self.lock:
                sids = [sid for sid, sub in self.subscribers.items()
                        if sub["service"] in ("AVTransport", "ConnectionManager")]
            for sid in sids:
                self.notify_subscriber(sid, body)
        threading.Thread(target=send, daemon=True).start()

    def vro(self, text):
        """The CommandResult of a command text; called with the lock held."""
        f = text.split(";")
        name = f[0]
        notices = []
        if name in self.replies:
            return self.replies[name], notices
        if name == "VRO_DMC_NOTIFY" and len(f) >= 4:
            row = self.dmc(f[1])
            if row is None:
                taken = {r[3] for r in self.dmcs}
                free = [p for p in range(4) if p not in taken]
                self.dmcs.append([f[1], f[2], f[3], free[0] if free else -1])
                notices.append(";".join(["VRO_DMC_LIST_CHANGED"] + self.list_fields()))
            else:
                row[1], row[2] = f[2], f[3]
            reply = "VRO_DMC_NOTIFY;%s" % (self.moderator or "NULL")
        elif name == "VRO_DMC_QUIT" and len(f) >= 2:
            row = self.dmc(f[1])
            if row is not None:
                self.dmcs.remove(row)
                notices.append(";".join(["VRO_DMC_LIST_CHANGED"] + self.list_fields()))
            if self.moderator == f[1]:
                self.moderator = None
            reply = name
        elif name == "VRO_GET_DMC_LIST":
            reply = ";".join([name] + self.list_fields())
        elif name == "VRO_SET_MODERATOR" and len(f) >= 4:
            password = f[3].replace("!@!", ";")
            ok = password == self.config["password"] and self.moderator in (None, f[2])
            if ok:
                self.moderator = f[2]
            reply = "%s;%d;%d" % (name, 1 if ok else 0, self.display_mode)
        elif name == "VRO_STOP_MODERATOR" and len(f) >= 2:
            if self.moderator == f[1]:
                self.moderator = None
            reply = name
        elif name == "VRO_SET_DISPLAY_MODE" and len(f) >= 3:
            self.display_mode = int(f[1]) if f[1].lstrip("-").isdigit() else 0
            notices.append("VRO_DISPLAY_CHANGED;%s;%d" % (f[2], self.display_mode))
            reply = name
        elif name == "VRO_GET_DISPLAY_MODE":
            reply = "%s;%d" % (name, self.display_mode)
        elif name == "VRO_SET_SCREEN_INDEX" and len(f) >= 4:
            row = self.dmc(f[2])
            if row is not None:
                row[3] = int(f[3]) if f[3].lstrip("-").isdigit() else -1
                notices.append(";".join(["VRO_DMC_LIST_CHANGED"] + self.list_fields()))
            reply = name
        elif name == "VRO_PUSH_ALLOWED" and len(f) >= 2:
            row = self.dmc(f[1])
            position = row[3] if row is not None else -1
            allowed = 1 if self.moderator in (None, f[1]) else int(self.config["push_allowed"])
            reply = "%s;%d;%d" % (name, allowed, position)
        elif name == "VRO_CLEAR":
            for i in self.instances:
                self.instances[i] = {"uri": "", "metadata": "", "transport": "NO_MEDIA_PRESENT"}
            reply = name
        elif name == "VRO_CLEAR_SCREEN" and len(f) >= 3:
            i = int(f[2]) if f[2].lstrip("-").isdigit() else -1
            if i in self.instances:
                self.instances[i] = {"uri": "", "metadata": "", "transport": "NO_MEDIA_PRESENT"}
            reply = name
        elif name == "VRO_SET_PRESENTER" and len(f) >= 3:
            self.presenter = int(f[2]) if f[2].lstrip("-").isdigit() else 0
            notices.append("VRO_PRESENTER_CHANGED;%s;%d" % (f[1], self.presenter))
            reply = name
        elif name == "VRO_GET_DMR_NAME":
            reply = "%s;%s;%s" % (name, self.config["name_udn"] or self.uuid, self.args.name)
        else:
            reply = text
        return reply, notices

    # ---------------------------------------------------------------- SOAP
    def default_out(self, action, args):
        notices = []
        with self.lock:
            out = self.default_out_locked(action, args, notices)
        for text in notices:
            self.notice(text)
        return out

    def default_out_locked(self, action, args, notices):
        iid = args.get("InstanceID", "0")
        st = self.instances.get(int(iid) if iid.isdigit() else -1, self.instances[0])
        st["volume"] = self.state["volume"]
        st["mute"] = self.state["mute"]
        result = args.get("CommandParam", "")
        if action == "X_VroCommand":
            result, more = self.vro(result)
            notices.extend(more)
        if action == "SetAVTransportURI":
            st["uri"] = args.get("CurrentURI", "")
            st["metadata"] = args.get("CurrentURIMetaData", "")
            st["transport"] = "STOPPED"
        elif action == "Play":
            st["transport"] = "PLAYING"
        elif action == "Pause":
            st["transport"] = "PAUSED_PLAYBACK"
        elif action == "Stop":
            st["transport"] = "STOPPED"
        elif action == "SetVolume":
            st["volume"] = self.state["volume"] = int(args.get("DesiredVolume", "0") or 0)
        elif action == "SetMute":
            st["mute"] = self.state["mute"] = args.get("DesiredMute", "0")
        return {
            "GetTransportInfo": {"CurrentTransportState": st["transport"], "CurrentTransportStatus": "OK",
                                 "CurrentSpeed": "1"},
            "GetPositionInfo": {"Track": "1", "TrackDuration": "00:01:00", "TrackMetaData": st["metadata"],
                                "TrackURI": st["uri"], "RelTime": "00:00:05", "AbsTime": "00:00:05",
                                "RelCount": "5", "AbsCount": "5"},
            "GetMediaInfo": {"NrTracks": "1", "MediaDuration": "00:01:00", "CurrentURI": st["uri"],
                             "CurrentURIMetaData": st["metadata"], "NextURI": "", "NextURIMetaData": "",
                             "PlayMedium": "NETWORK", "RecordMedium": "NOT_IMPLEMENTED",
                             "WriteStatus": "NOT_IMPLEMENTED"},
            "GetTransportSettings": {"PlayMode": "NORMAL", "RecQualityMode": "NOT_IMPLEMENTED"},
            "GetCurrentTransportActions": {"Actions": "Play,Stop,Pause,Seek"},
            "GetVolume": {"CurrentVolume": str(st["volume"])},
            "GetMute": {"CurrentMute": st["mute"]},
            "GetProtocolInfo": {"Source": "", "Sink": "http-get:*:image/jpeg:*,http-get:*:image/png:*,"
                                                      "http-get:*:video/mp4:*,http-get:*:audio/mpeg:*"},
            "GetCurrentConnectionIDs": {"ConnectionIDs": "0"},
            "X_VroCommand": {"CommandResult": result},
        }.get(action, {})

    def answer(self, short, action, args):
        """(status, body) or None for silence."""
        iid = args.get("InstanceID")
        wrong = short in ("AVTransport", "RenderingControl") and iid is not None and iid not in ("0", "1", "2", "3")
        with self.lock:
            if wrong:
                self.wrong_positions += 1
            script = dict(self.scripts.get(action, {}))
            if "times" in script:
                left = script["times"] - 1
                if left <= 0:
                    self.scripts.pop(action, None)
                else:
                    self.scripts[action]["times"] = left
        if script.get("delay"):
            time.sleep(script["delay"] / 1000.0)
        if script.get("silence"):
            return None
        stype, actions = self.services[short]
        if action not in actions:
            return 500, self.fault(401, "Invalid Action")
        if "fault" in script:
            code, description = script["fault"]
            return 500, self.fault(code, description)
        if wrong:
            return 500, self.fault(718, "Invalid InstanceID")
        out = self.default_out(action, args)
        out.update(script.get("out", {}))
        if short == "AVTransport" and action == "SetAVTransportURI":
            self.fetch_later(args.get("CurrentURI", ""), iid or "0")
        declared = [a for a, d, _ in actions[action] if d == "out"]
        body = ['<?xml version="1.0" encoding="utf-8"?><s:Envelope xmlns:s="%s" '
                's:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body>' % SOAP_NS,
                '<u:%sResponse xmlns:u="%s">' % (action, stype)]
        for name in declared:
            body.append("<%s>%s</%s>" % (name, escape(str(out.get(name, ""))), name))
        body.append("</u:%sResponse></s:Body></s:Envelope>" % action)
        return 200, "".join(body)

    def fetch_later(self, uri, instance):
        """Fetches uri on a thread of its own, as a projector does after
        SetAVTransportURI, and records the digest of the bytes. Only
        addresses of the test networks are fetched."""
        entry = {"uri": uri, "instance": instance, "status": 0, "size": 0, "md5": "", "type": "",
                 "t": time.monotonic(), "done": None, "file": ""}
        with self.lock:
            self.fetches.append(entry)
            index = len(self.fetches) - 1
            if self.skip_fetches > 0:
                self.skip_fetches -= 1
                entry["skipped"] = True
                return

        def run():
            result = {}
            try:
                parsed = urllib.parse.urlsplit(uri)
                host = parsed.hostname or ""
                if parsed.scheme != "http" or not any(ipaddress.ip_address(host) in n for n in TEST_NETWORKS):
                    raise ValueError("not a test-network URI")
                conn = http.client.HTTPConnection(host, parsed.port or 80, timeout=30)
                target = parsed.path + ("?" + parsed.query if parsed.query else "")
                conn.request("GET", target or "/")
                response = conn.getresponse()
                data = response.read()
                conn.close()
                result = {"status": response.status, "size": len(data), "md5": hashlib.md5(data).hexdigest(),
                          "type": response.getheader("Content-Type", "")}
                if self.args.fetch_dir and response.status == 200:
                    path = os.path.join(self.args.fetch_dir, "fetch-%d.bin" % index)
                    with open(path, "wb") as out:
                        out.write(data)
                    result["file"] = path
            except (OSError, ValueError, http.client.HTTPException) as error:
                result = {"status": -1, "error": str(error)}
            result["done"] = time.monotonic()
            with self.lock:
                entry.update(result)

        threading.Thread(target=run, daemon=True).start()

    @staticmethod
    def fault(code, description):
        return ('<?xml version="1.0" encoding="utf-8"?><s:Envelope xmlns:s="%s" '
                's:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body><s:Fault>'
                '<faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>'
                '<UPnPError xmlns="urn:schemas-upnp-org:control-1-0"><errorCode>%d</errorCode>'
                '<errorDescription>%s</errorDescription></UPnPError></detail></s:Fault></s:Body></s:Envelope>'
                % (SOAP_NS, int(code), escape(description)))

    # ---------------------------------------------------------------- control
    def command(self, cmd):
        op = cmd.get("op")
        with self.lock:
            if op == "ping":
                return {"ok": True, "uuid": self.uuid}
            if op == "wrong_positions":
                return {"ok": True, "count": self.wrong_positions}
            if op == "times":
                self.scripts.setdefault(cmd["action"], {})["times"] = int(cmd.get("count", 1))
                return {"ok": True}
            if op in ("answer", "fault", "delay", "silence", "clear"):
                script = self.scripts.setdefault(cmd["action"], {})
                if op == "answer":
                    script["out"] = {k: str(v) for k, v in cmd.get("out", {}).items()}
                elif op == "fault":
                    script["fault"] = (int(cmd.get("code", 501)), cmd.get("description", "Action Failed"))
                elif op == "delay":
                    script["delay"] = int(cmd.get("ms", 0))
                elif op == "silence":
                    script["silence"] = True
                else:
                    self.scripts.pop(cmd["action"], None)
                return {"ok": True}
            if op == "subscribe":
                self.subscribe_status[cmd["service"]] = int(cmd.get("status", 200))
                return {"ok": True}
            if op == "seq_jump":
                jumped = 0
                for sub in self.subscribers.values():
                    if sub["service"] == cmd["service"]:
                        sub["jump"] = int(cmd["add"])
                        jumped += 1
                return {"ok": True, "jumped": jumped}
            if op == "timeout":
                self.grant_seconds = int(cmd["seconds"])
                return {"ok": True}
            if op == "requests":
                return {"ok": True, "requests": list(self.requests)}
            if op == "fetches":
                return {"ok": True, "fetches": [dict(f) for f in self.fetches]}
            if op == "no_fetch":
                self.skip_fetches = max(0, int(cmd.get("count", 1)))
                return {"ok": True}
            if op == "reset_log":
                self.requests = []
                self.fetches = []
                return {"ok": True}
            if op == "subscriptions":
                return {"ok": True, "subscriptions": list(self.subscriptions),
                        "active": [s["service"] for s in self.subscribers.values()],
                        "opened": [s["service"] for s in self.subscribers.values() if s.get("initial_sent")]}
            if op == "vro":
                return {"ok": True, "dmcs": [list(r) for r in self.dmcs], "moderator": self.moderator,
                        "display_mode": self.display_mode, "presenter": self.presenter,
                        "instances": {str(i): dict(v) for i, v in self.instances.items()}}
            if op == "reply":
                if cmd.get("result") is None:
                    self.replies.pop(cmd["command"], None)
                else:
                    self.replies[cmd["command"]] = str(cmd["result"])
                return {"ok": True}
            if op == "configure":
                for key in ("password", "push_allowed", "name_udn", "notices"):
                    if key in cmd:
                        self.config[key] = cmd[key]
                if "moderator" in cmd:
                    self.moderator = cmd["moderator"]
                if "name" in cmd:
                    self.args.name = cmd["name"]
                if "display_mode" in cmd:
                    self.display_mode = int(cmd["display_mode"])
                return {"ok": True}
            if op == "quiet":
                self.quiet_until = time.time() + float(cmd.get("seconds", 0))
                return {"ok": True}
            if op in ("byebye", "vanish"):
                self.alive = False
            if op == "alive":
                self.alive = True
        if op == "alive":
            self.send_notify("ssdp:alive")
            return {"ok": True}
        if op == "vanish":
            self.httpd.shutdown()
            self.httpd.server_close()
            return {"ok": True}
        if op == "byebye":
            self.send_notify("ssdp:byebye")
            return {"ok": True}
        if op == "lastchange":
            text = self.lastchange_text(cmd.get("instances", []))
            return {"ok": True, "sent": self.send_event(cmd["service"], [("LastChange", text)])}
        if op == "event":
            return {"ok": True, "sent": self.send_event(cmd["service"], list(cmd.get("vars", {}).items()))}
        if op in REMOTE_OPS:
            return self.remote.command(cmd)
        return {"ok": False, "error": "unknown op %r" % (op,)}


# ---------------------------------------------------------------- TCP 23 / 9615
REMOTE_OPS = ("remote", "remote_log", "gesture", "gesture_peers", "gesture_flood", "gesture_flood_stop")
REMOTE_PORT = 23
GESTURE_PORT = 9615
FRAME_HEADER = bytes([0xBE, 0xEF, 0x03, 0x06, 0x00])
REMOTE_ITEMS = {0x2000: "input", 0x2001: "volume", 0x3002: "freeze", 0x3020: "blank", 0x6000: "power"}
REMOTE_ANSWERS = {"refuse": b"\x15", "error": b"\x1c", "autherror": b"\x1f"}


def crc16_modbus(data):
    crc = 0xFFFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


class RemoteChannels:
    """The projector's control port (13-byte frames, optional MD5 challenge)
    and its gesture port."""

    def __init__(self, addr):
        self.addr = addr
        self.lock = threading.Lock()
        self.config = {"challenge": False, "challenge_hex": None, "password": "projector", "mode": "normal",
                       "bad_digest": "autherror", "split": 0, "split_challenge": 0, "split_ms": 100, "join": False,
                       "data_len": 3, "drop": False, "ack": True}
        self.state = {"input": 0, "volume": 20, "freeze": 0, "blank": 0, "power": 1}
        self.connections = []    # challenge hex ("" without) per accepted connection
        self.frames = []         # {"frame", "digest", "digest_ok", "connection"}
        self.gesture_socks = []
        self.flood_stop = threading.Event()
        self.flood_thread = None
        self.flood_bytes = 0

    def start(self):
        for port, serve in ((REMOTE_PORT, self.serve_remote), (GESTURE_PORT, self.serve_gesture)):
            listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            listener.bind((self.addr, port))
            listener.listen(8)
            threading.Thread(target=self.accept_loop, args=(listener, serve), daemon=True).start()

    @staticmethod
    def accept_loop(listener, serve):
        while True:
            conn, _ = listener.accept()
            conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            threading.Thread(target=serve, args=(conn,), daemon=True).start()

    def write(self, conn, data, key="split"):
        with self.lock:
            split, gap = int(self.config[key]), int(self.config["split_ms"])
        if split <= 0:
            conn.sendall(data)
            return
        for i in range(0, len(data), split):
            conn.sendall(data[i:i + split])
            if i + split < len(data):
                time.sleep(gap / 1000.0)

    def digest(self, challenge):
        with self.lock:
            password = self.config["password"]
        return hashlib.md5(challenge + password.encode("latin-1", "replace")).hexdigest()

    def serve_remote(self, conn):
        with self.lock:
            drop = self.config["drop"]
        if drop:
            conn.close()
            return
        with self.lock:
            if self.config["challenge"]:
                fixed = self.config["challenge_hex"]
                challenge = bytes.fromhex(fixed) if fixed else os.urandom(8)
            else:
                challenge = b""
            index = len(self.connections)
            self.connections.append(challenge.hex())
        held = b""
        try:
            if challenge:
                self.write(conn, challenge, "split_challenge")
            pending = b""
            size = 45 if challenge else 13
            while True:
                data = conn.recv(512)
                if not data:
                    break
                pending += data
                while len(pending) >= size:
                    chunk, pending = pending[:size], pending[size:]
                    digest, frame = chunk[:-13].decode("latin-1"), chunk[-13:]
                    answer = self.handle_frame(index, challenge, digest, frame)
                    with self.lock:
                        join = self.config["join"]
                    if answer == b"\x06" and join:
                        held += answer
                        continue
                    if answer:
                        self.write(conn, held + answer)
                        held = b""
        except OSError:
            pass
        finally:
            conn.close()

    def handle_frame(self, index, challenge, digest, frame):
        digest_ok = (not challenge) or digest == self.digest(challenge)
        with self.lock:
            self.frames.append({"frame": frame.hex(), "digest": digest, "digest_ok": digest_ok,
                                "connection": index, "t": time.monotonic()})
            mode = self.config["mode"]
            if not digest_ok:
                mode = self.config["bad_digest"]
            if mode == "silent":
                return b""
            if mode in REMOTE_ANSWERS:
                return REMOTE_ANSWERS[mode]
            check = bytes(frame[:5]) + b"\x00\x00" + bytes(frame[7:])
            crc = crc16_modbus(check)
            if frame[:5] != FRAME_HEADER or frame[5] != crc >> 8 or frame[6] != crc & 0xFF:
                return b"\x1c"
            action, item, value = struct.unpack("<HHH", frame[7:13])
            name = REMOTE_ITEMS.get(item)
            if name is None:
                return b"\x1c"
            if action == 1:
                self.state[name] = value
                return b"\x06" if self.config["ack"] else b""
            if action == 2:
                length = max(1, int(self.config["data_len"]))
                reply = b"\x1d" + struct.pack("<H", self.state[name] & 0xFFFF)
                return (reply + b"\x00" * length)[:length]
            return b"\x1c"

    def serve_gesture(self, conn):
        with self.lock:
            self.gesture_socks.append(conn)
        try:
            while conn.recv(512):
                pass
        except OSError:
            pass
        finally:
            with self.lock:
                if conn in self.gesture_socks:
                    self.gesture_socks.remove(conn)
            conn.close()

    def flood(self, data, every, seconds):
        """Writes data to every gesture connection until the time is up. The
        sockets stay blocking for their readers, so each write waits for room
        with select and sends what fits, never blocking past a stop."""
        end = time.monotonic() + seconds
        while not self.flood_stop.is_set() and time.monotonic() < end:
            with self.lock:
                socks = list(self.gesture_socks)
            for conn in socks:
                offset = 0
                while offset < len(data) and not self.flood_stop.is_set() and time.monotonic() < end:
                    try:
                        _, writable, _ = select.select([], [conn], [], 0.1)
                        if not writable:
                            continue
                        n = conn.send(data[offset:], socket.MSG_DONTWAIT)
                    except BlockingIOError:
                        continue
                    except (OSError, ValueError):
                        break
                    offset += n
                    with self.lock:
                        self.flood_bytes += n
            if not socks:
                time.sleep(0.05)
            elif every > 0:
                self.flood_stop.wait(every / 1000.0)

    def stop_flood(self):
        self.flood_stop.set()
        if self.flood_thread is not None:
            self.flood_thread.join(5)
        self.flood_thread = None

    def command(self, cmd):
        op = cmd["op"]
        if op == "gesture_flood":
            self.stop_flood()
            data = cmd["text"].encode("utf-8") * max(1, int(cmd.get("repeat", 1)))
            with self.lock:
                self.flood_bytes = 0
            self.flood_stop = threading.Event()
            self.flood_thread = threading.Thread(
                target=self.flood, args=(data, int(cmd.get("every_ms", 0)), float(cmd.get("seconds", 5))), daemon=True)
            self.flood_thread.start()
            return {"ok": True}
        if op == "gesture_flood_stop":
            self.stop_flood()
            with self.lock:
                return {"ok": True, "flood_bytes": self.flood_bytes}
        if op == "gesture":
            with self.lock:
                socks = list(self.gesture_socks)
            sent = 0
            for conn in socks:
                try:
                    conn.sendall(cmd["text"].encode("utf-8"))
                    sent += 1
                except OSError:
                    pass
            return {"ok": True, "sent": sent}
        with self.lock:
            if op == "remote":
                for key in self.config:
                    if key in cmd:
                        self.config[key] = cmd[key]
                for key, value in cmd.get("state", {}).items():
                    self.state[key] = int(value)
                return {"ok": True}
            if op == "remote_log":
                return {"ok": True, "connections": list(self.connections), "frames": list(self.frames),
                        "state": dict(self.state)}
            return {"ok": True, "peers": len(self.gesture_socks), "flood_bytes": self.flood_bytes,
                    "flooding": self.flood_thread is not None and self.flood_thread.is_alive()}


def make_http_handler(sim):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def send_text(self, status, body, content_type='text/xml; charset="utf-8"', extra=None):
            data = body.encode("utf-8")
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(data)))
            for k, v in (extra or {}).items():
                self.send_header(k, v)
            self.end_headers()
            self.wfile.write(data)

        def body(self):
            n = int(self.headers.get("Content-Length", "0") or 0)
            return self.rfile.read(n) if n > 0 else b""

        def do_GET(self):
            path = self.path.split("?")[0]
            if path == "/description.xml":
                return self.send_text(200, sim.description())
            for short, (_, actions) in sim.services.items():
                if path == "/%s.xml" % short:
                    return self.send_text(200, scpd_text(actions))
            self.send_text(404, "", "text/plain")

        def do_POST(self):
            short = self.path.rsplit("/", 1)[-1]
            raw = self.body()
            if short not in sim.services:
                return self.send_text(404, "", "text/plain")
            action = self.headers.get("SOAPACTION", "").strip('"').rpartition("#")[2]
            args = []
            try:
                root = ET.fromstring(raw)
                body = root.find("{%s}Body" % SOAP_NS)
                element = list(body)[0]
                for child in element:
                    args.append([child.tag.rpartition("}")[2], child.text or ""])
            except (ET.ParseError, IndexError, TypeError):
                return self.send_text(500, sim.fault(402, "Invalid Args"))
            with sim.lock:
                sim.requests.append({"service": short, "action": action, "args": args,
                                     "dmc": self.headers.get("DMC_UUID", ""), "t": time.monotonic()})
            result = sim.answer(short, action, dict(args))
            if result is None:
                # Silence: keep the connection until the client gives up.
                try:
                    while self.rfile.read(1):
                        pass
                except OSError:
                    pass
                self.close_connection = True
                return
            self.send_text(result[0], result[1])

        def do_SUBSCRIBE(self):
            short = self.path.rsplit("/", 1)[-1]
            with sim.lock:
                sim.subscriptions.append({"op": "SUBSCRIBE", "service": short,
                                          "sid": self.headers.get("SID", ""),
                                          "dmc": self.headers.get("DMCUUID", "")})
                status = sim.subscribe_status.get(short, 200)
            if short not in sim.services:
                return self.send_text(404, "", "text/plain")
            if status == 0:
                self.close_connection = True
                self.connection.shutdown(socket.SHUT_RDWR)
                return
            if status != 200:
                return self.send_text(status, "", "text/plain")
            sid = self.headers.get("SID")
            new = False
            with sim.lock:
                if sid:
                    if sid not in sim.subscribers:
                        return self.send_text(412, "", "text/plain")
                else:
                    callbacks = [c.strip("<> ") for c in self.headers.get("CALLBACK", "").split(">") if c.strip()]
                    if not callbacks or self.headers.get("NT") != "upnp:event":
                        return self.send_text(412, "", "text/plain")
                    sid = "uuid:" + str(uuidlib.uuid4())
                    sim.subscribers[sid] = {"service": short, "callbacks": callbacks, "seq": 0,
                                           "sending": threading.Lock()}
                    new = True
            self.send_response(200)
            self.send_header("SID", sid)
            self.send_header("TIMEOUT", "Second-%d" % sim.grant_seconds)
            self.send_header("Content-Length", "0")
            self.end_headers()
            if not self.headers.get("SID") and new:
                # GENA's initial event: the LastChange of nothing yet.
                text = Projector.lastchange_text([])
                threading.Thread(target=lambda: (time.sleep(0.1), sim.notify_subscriber(
                    sid, Projector.propertyset([("LastChange", text)]), initial=True)), daemon=True).start()

        def do_UNSUBSCRIBE(self):
            short = self.path.rsplit("/", 1)[-1]
            sid = self.headers.get("SID", "")
            with sim.lock:
                sim.subscriptions.append({"op": "UNSUBSCRIBE", "service": short, "sid": sid, "dmc": ""})
                found = sim.subscribers.pop(sid, None)
            self.send_text(200 if found else 412, "", "text/plain")

    return Handler


class ThreadingHTTPServer(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def make_control_handler(sim):
    class Handler(socketserver.StreamRequestHandler):
        def handle(self):
            for line in self.rfile:
                line = line.strip()
                if not line:
                    continue
                try:
                    reply = sim.command(json.loads(line))
                except (ValueError, KeyError, TypeError) as e:
                    reply = {"ok": False, "error": str(e)}
                self.wfile.write((json.dumps(reply) + "\n").encode())
                self.wfile.flush()

    return Handler


class ThreadingTCPServer(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--addr", required=True)
    p.add_argument("--uuid", required=True)
    p.add_argument("--port", type=int, default=49152)
    p.add_argument("--control", type=int, default=49153)
    p.add_argument("--name", default="Simulated Projector")
    p.add_argument("--notify-interval", type=float, default=30.0)
    p.add_argument("--max-age", type=int, default=1800)
    p.add_argument("--no-command-result", action="store_true")
    p.add_argument("--no-vro", action="store_true")
    p.add_argument("--fetch-dir", default="")
    args = p.parse_args()
    if not any(ipaddress.ip_address(args.addr) in n for n in TEST_NETWORKS):
        sys.exit("projectorsim: %s is neither loopback nor a test-LAN address" % args.addr)

    sim = Projector(args)
    httpd = ThreadingHTTPServer((args.addr, args.port), make_http_handler(sim))
    sim.httpd = httpd
    control = ThreadingTCPServer((args.addr, args.control), make_control_handler(sim))
    sim.remote = RemoteChannels(args.addr)
    sim.remote.start()
    for target in (httpd.serve_forever, control.serve_forever, sim.ssdp_loop):
        threading.Thread(target=target, daemon=True).start()

    def stop(*_):
        if sim.alive:
            try:
                sim.send_notify("ssdp:byebye")
            except OSError:
                pass
        sys.exit(0)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    print("ready", flush=True)
    while True:
        time.sleep(3600)


if __name__ == "__main__":
    main()

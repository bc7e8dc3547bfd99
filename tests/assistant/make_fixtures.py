#!/usr/bin/env python3
"""Writes the mix-reading fixtures in tests/assistant/fixtures/ (run by hand
after changing a shape here; the JSON files are what the tests read).

A fixture is one mix moment as the listening tools hand it over: the parts'
and the bus's `MixSource` records (third-octave levels with left, right and
side, crest, correlation, loudness, band dynamics), and where a comparison
needs them references, a song pass, mute captures and before/after readings.
The shapes are made up; they stand in for real mixes.
"""

import json
import math
import os

CENTRES = [20, 25, 31.5, 40, 50, 63, 80, 100, 125, 160, 200, 250, 315, 400, 500, 630, 800, 1000, 1250, 1600,
           2000, 2500, 3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000]
BANDS = [("sub", 20, 60), ("kick-bass", 60, 150), ("low-mid", 150, 400), ("mid", 400, 1500),
         ("presence", 1500, 5000), ("highs", 5000, 10000), ("air", 10000, 20000)]

HERE = os.path.dirname(os.path.abspath(__file__))


def r3(x):
    return round(x, 3)


def shape(base, bumps, lo=None, hi=None, slope=0.0):
    """Level per centre: base + slope per octave about 1 kHz + Gaussian bumps in octaves;
    below lo and above hi the level falls 18 dB per octave."""
    out = {}
    for c in CENTRES:
        v = base + slope * math.log2(c / 1000)
        for centre, gain, width in bumps:
            v += gain * math.exp(-((math.log2(c / centre) / width) ** 2))
        if lo is not None and c < lo:
            v -= 18 * math.log2(lo / c)
        if hi is not None and c > hi:
            v -= 18 * math.log2(c / hi)
        out[c] = max(v, -140.0)
    return out


def source(name, levels, lean=0.0, side_gap=20.0, lean_low=None, side_low=None, **fields):
    """A record from levels: lean (dB) moves the part right (+) or left (-),
    side_gap is how far the side sits under the mid."""
    thirds = []
    for c in CENTRES:
        db = levels[c]
        le = lean_low if (lean_low is not None and c < 150) else lean
        sg = side_low if (side_low is not None and c < 150) else side_gap
        thirds.append({"hz": c, "db": r3(db), "l": r3(db - le), "r": r3(db + le), "s": r3(db - sg)})
    rec = {"name": name, "thirds": thirds}
    rec.update(fields)
    return rec


def band_db(rec, band, key="db"):
    lo, hi = next((b[1], b[2]) for b in BANDS if b[0] == band)
    p = sum(10 ** (t[key] / 10) for t in rec["thirds"] if lo <= t["hz"] < hi)
    return 10 * math.log10(p) if p > 0 else -140.0


def dynamics(rec, transients, correlations=None):
    out = []
    for i, (band, _, _) in enumerate(BANDS):
        entry = {"name": band, "transientDb": transients[i],
                 "correlation": (correlations or [0.9] * 7)[i],
                 "midDb": r3(band_db(rec, band)), "sideDb": r3(band_db(rec, band, "s"))}
        out.append(entry)
    return out


def power_sum(records, name, gains=None, **fields):
    """The bus hearing the records summed in power (gains in dB per record name)."""
    gains = gains or {}
    thirds = []
    for i, c in enumerate(CENTRES):
        def total(key):
            p = sum(10 ** ((r["thirds"][i][key] + gains.get(r["name"], 0.0)) / 10) for r in records)
            return r3(10 * math.log10(p)) if p > 0 else -140.0
        thirds.append({"hz": c, "db": total("db"), "l": total("l"), "r": total("r"), "s": total("s")})
    rec = {"name": name, "thirds": thirds}
    rec.update(fields)
    return rec


def offset(rec, db, name=None, **fields):
    out = {"name": name or rec["name"], "thirds": [dict(t, db=r3(t["db"] + db), l=r3(t["l"] + db), r=r3(t["r"] + db),
                                                        s=r3(t["s"] + db)) for t in rec["thirds"]]}
    for k, v in rec.items():
        if k not in ("name", "thirds"):
            out[k] = v
    out.update(fields)
    return out


def as_reading(rec):
    """The readings-file form of a record (what mixPicture reads)."""
    meters = {"correlation": rec.get("correlation", 0), "crestDb": rec.get("crestDb", 0),
              "lufs": dict(rec.get("lufs", {"momentary": -100, "short": -100, "integrated": -100})),
              "harsh": rec.get("harsh", {"crest3k": 0, "crest7k": 0, "level3k": -140, "level7k": -140}),
              "maxTruePeakDb": rec.get("truePeakDb", -140)}
    return {"format": 1, "instance": rec["name"], "meters": meters, "thirds": rec["thirds"],
            "dynamics": rec.get("dynamics", [])}


def band_fixture():
    kick = source("Drums - Kick", shape(-22, [(60, 16, 0.6), (3000, 4, 0.8)], lo=22, hi=9000, slope=-1.5),
                  crestDb=15.5, correlation=0.97, faderDb=-2.0,
                  lufs={"momentary": -15.2, "short": -16.0, "integrated": -16.5})
    kick["dynamics"] = dynamics(kick, [14, 13, 11, 9, 8, 6, 4])
    # Some of the kick's sub sits under 30 Hz.
    for t in kick["thirds"]:
        if t["hz"] in (20, 25):
            t["db"] = t["l"] = t["r"] = -1.0
            t["s"] = -21.0
    bass = source("Bass", shape(-24, [(70, 15, 0.7), (300, 3, 0.6)], lo=35, hi=2500, slope=-2.0),
                  lean=0.0, lean_low=2.5, side_low=6.0, crestDb=9.0, correlation=0.85,
                  lufs={"momentary": -17.0, "short": -17.4, "integrated": -18.0})
    bass["dynamics"] = dynamics(bass, [3, 4, 4, 6, 7, 5, 4], [0.8, 0.7, 0.9, 0.9, 0.9, 0.9, 0.9])
    pad = source("Pad", shape(-30, [(280, 9, 0.7), (5000, 2, 1.0)], lo=120, hi=12000, slope=-0.5),
                 lean=0.5, side_gap=-1.0, crestDb=7.0, correlation=0.1, faderDb=-4.0,
                 lufs={"momentary": -30.0, "short": -21.5, "integrated": -22.0})
    pad["dynamics"] = dynamics(pad, [2, 2, 3, 3, 3, 3, 3], [0.9, 0.8, -0.1, -0.3, -0.2, 0.1, 0.2])
    keys = source("Keys", shape(-27, [(300, 8, 0.6), (1200, 3, 0.8)], lo=90, hi=8000), lean=-0.6,
                  side_gap=9.0, crestDb=10.0, correlation=0.6,
                  lufs={"momentary": -22.0, "short": -22.5, "integrated": -23.0})
    keys["dynamics"] = dynamics(keys, [4, 5, 6, 7, 7, 6, 5])
    vocal = source("Vocal", shape(-26, [(1000, 6, 1.0), (3500, 9, 0.7), (9000, 3, 0.6)], lo=110, hi=14000),
                   lean=0.0, side_gap=26.0, crestDb=17.0, correlation=0.95,
                   harsh={"crest3k": 12.5, "crest7k": 9.0, "level3k": -30.0, "level7k": -36.0},
                   lufs={"momentary": -18.0, "short": -18.5, "integrated": -19.5})
    vocal["dynamics"] = dynamics(vocal, [8, 8, 9, 8, 7, 7, 6])
    guitar = source("Guitar", shape(-27, [(350, 6, 0.6), (3200, 8, 0.7)], lo=90, hi=10000), lean=0.25,
                    side_gap=14.0, crestDb=16.0, correlation=0.7,
                    harsh={"crest3k": 8.0, "crest7k": 7.0, "level3k": -34.0, "level7k": -40.0},
                    lufs={"momentary": -21.0, "short": -21.4, "integrated": -22.0})
    guitar["dynamics"] = dynamics(guitar, [6, 7, 8, 9, 9, 8, 7])
    hats = source("Drums - Hats", shape(-40, [(9000, 18, 0.9)], lo=500, hi=18000), lean=-0.2, side_gap=12.0,
                  crestDb=18.0, correlation=0.8, lufs={"momentary": -26.0, "short": -26.5, "integrated": -27.0})
    fx = source("FX Return", shape(-36, [(2000, 6, 1.2)], lo=200, hi=12000), lean=0.0, side_gap=3.0,
                crestDb=8.0, correlation=-0.45, lufs={"momentary": -31.0, "short": -31.5, "integrated": -32.0})
    drums = power_sum([kick, hats], "Drums", crestDb=15.0, correlation=0.9,
                      lufs={"momentary": -15.0, "short": -15.6, "integrated": -16.0})
    # The drum group's sub is 7 dB short of what kick and hats add up to.
    for t in drums["thirds"]:
        if t["hz"] < 60:
            t["db"] = r3(t["db"] - 7)
    parts = [kick, bass, pad, keys, vocal, guitar, hats, fx]
    bus = power_sum(parts, "Master", gains={"Drums - Kick": -2.0, "Pad": -4.0}, bus=True, crestDb=12.5, correlation=0.62,
                    truePeakDb=0.4, lufs={"momentary": -11.0, "short": -11.8, "integrated": -12.4})
    for t in bus["thirds"]:
        if t["hz"] < 150:
            t["db"] = r3(t["db"] - 5.5)  # kick against bass out of phase on the bus
    sources = [bus, drums] + parts

    ref_a = source("Ref A", shape(-20, [(60, 10, 0.8), (3000, 3, 1.0)], lo=25, hi=17000, slope=-2.5),
                   lean=0.0, side_gap=12.0, crestDb=7.5, correlation=0.45,
                   lufs={"momentary": -8.0, "short": -8.6, "integrated": -9.0})
    ref_b = source("Ref B", shape(-21, [(80, 9, 0.8), (2500, 2, 1.0), (10000, 2, 0.7)], lo=28, hi=15000, slope=-2.0),
                   lean=0.1, side_gap=11.0, crestDb=8.5, correlation=0.5,
                   lufs={"momentary": -9.0, "short": -9.5, "integrated": -10.0})
    ref_b["thirds"] = [t for t in ref_b["thirds"] if t["hz"] not in (16000, 20000)]

    # A song pass of the bus: 2 readings a bar at 120 BPM in 4/4.
    sections = [{"name": "Intro", "from": 1, "to": 8}, {"name": "Build", "from": 9, "to": 16},
                {"name": "Drop", "from": 17, "to": 32}, {"name": "Break", "from": 33, "to": 40}]
    readings = []
    for bar in range(1, 41):
        for half in range(2):
            if bar <= 8:
                short, sub, parts_in = -20.0 + 0.4 * bar, -40.0, {"Pad": -22.0, "Keys": -24.0}
            elif bar <= 16:
                short, sub, parts_in = -15.0 + 0.3 * (bar - 9), -30.0, {"Pad": -22.0, "Keys": -23.0, "Vocal": -20.0}
            elif bar <= 32:
                short, sub, parts_in = -13.0, -21.0, {"Pad": -22.0, "Keys": -23.0, "Vocal": -19.0, "Bass": -18.0,
                                                      "Drums": -15.0}
            else:
                short, sub, parts_in = -24.0 + (bar - 33), -45.0, {"Pad": -25.0}
            wobble = 0.2 * math.sin(bar * 1.7 + half)
            momentary = short + 1.0 + wobble
            if bar == 16:
                momentary = short - 6.0  # a dip before the drop
            readings.append({
                "bar": bar, "lufsMomentary": r3(momentary), "lufsShort": r3(short + wobble / 2),
                "crestDb": r3(11.0 + wobble), "correlation": r3(0.6 + wobble / 10),
                "bands": {"sub": r3(sub + wobble), "kick-bass": r3(short - 6), "low-mid": r3(short - 8),
                          "mid": r3(short - 9), "presence": r3(short - 12), "highs": r3(short - 16),
                          "air": r3(short - 24)},
                "parts": {k: r3(v + wobble) for k, v in parts_in.items()}})

    # Mute captures of the bus: without the bass, without a parallel path that
    # cancels the kick's sub, without the hats, without a part that plays nothing.
    full = bus
    no_bass = power_sum([p for p in parts if p["name"] != "Bass"], "Master", gains={"Drums - Kick": -2.0, "Pad": -4.0})
    no_parallel = offset(bus, 0.0)
    for t in no_parallel["thirds"]:
        if t["hz"] < 60:
            t["db"] = r3(t["db"] + 6.5)
    no_hats = power_sum([p for p in parts if p["name"] != "Drums - Hats"], "Master",
                        gains={"Drums - Kick": -2.0, "Pad": -4.0})
    for rec in (no_bass, no_hats):
        for t, b in zip(rec["thirds"], bus["thirds"]):
            if t["hz"] < 150:
                t["db"] = r3(t["db"] - 5.5)
    withouts = [{"part": "Bass", "bus": no_bass}, {"part": "Drum Parallel", "bus": no_parallel},
                {"part": "Drums - Hats", "bus": no_hats}, {"part": "Shaker", "bus": offset(bus, 0.0)}]

    # Before and after a move: the bus 1 dB louder and the pad 3 dB down in the low mids.
    before = [as_reading(s) for s in sources]
    after_sources = []
    for s in sources:
        if s["name"] == "Master":
            after_sources.append(offset(s, 1.0, lufs={"momentary": -10.0, "short": -10.8, "integrated": -11.4},
                                        truePeakDb=1.4))
        elif s["name"] == "Pad":
            moved = offset(s, 0.0, lufs={"momentary": -31.0, "short": -22.3, "integrated": -22.8})
            for t in moved["thirds"]:
                if 150 <= t["hz"] <= 500:
                    for k in ("db", "l", "r", "s"):
                        t[k] = r3(t[k] - 3)
            after_sources.append(moved)
        else:
            after_sources.append(s)
    after = [as_reading(s) for s in after_sources]

    return {
        "name": "band",
        "sources": sources,
        "heroes": ["vocal"],
        "busName": "",
        "references": [ref_a, ref_b],
        "song": {"readings": readings, "sections": sections, "blockBars": 4},
        "contribution": {"full": full, "withouts": withouts, "spread": {"sub": 0.4, "air": 1.1}},
        "before": before,
        "after": after,
        "fit": ["Keys", "Vocal"],
    }


def duo_fixture():
    """Two parts and a bus without dynamics (side levels from the thirds), one reference."""
    lead = source("Lead Synth", shape(-24, [(800, 6, 0.8), (2500, 5, 0.6)], lo=150, hi=12000), lean=-0.3,
                  side_gap=4.0, crestDb=9.0, correlation=0.3, lufs={"momentary": -19.0, "short": -19.5})
    chords = source("Chords", shape(-25, [(700, 7, 0.8), (2200, 4, 0.7)], lo=120, hi=10000), lean=-0.1,
                    side_gap=-0.5, crestDb=8.0, correlation=-0.1, lufs={"momentary": -20.0, "short": -20.5})
    sub = source("808", shape(-18, [(45, 14, 0.5)], lo=25, hi=300), lean=0.0, side_gap=40.0, crestDb=10.0,
                 correlation=0.99, lufs={"momentary": -14.0, "short": -14.5})
    bus = power_sum([lead, chords, sub], "Mix Bus", bus=True, crestDb=5.2, correlation=0.4, truePeakDb=-0.8,
                    lufs={"momentary": -9.0, "short": -9.4, "integrated": -10.0})
    ref = source("Club Ref", shape(-19, [(50, 12, 0.6), (2000, 2, 1.0), (12000, -4, 0.5)], lo=25, hi=16000,
                                   slope=-1.0), side_gap=10.0, crestDb=7.0, correlation=0.7,
                 lufs={"momentary": -7.5, "short": -8.0, "integrated": -8.5})
    return {"name": "duo", "sources": [bus, lead, chords, sub], "heroes": [], "busName": "Mix Bus",
            "references": [ref], "fit": ["Chords"]}


def mend_inner_group_fixture():
    """Bass and Bass 2 (a clashing name's suffix) on the same low end."""
    a = source("Bass", shape(-24, [(80, 14, 0.7)], lo=35, hi=2000), crestDb=8.0, correlation=0.9)
    b = source("Bass 2", shape(-24.5, [(80, 14, 0.7)], lo=35, hi=2000), lean=0.05, crestDb=8.0, correlation=0.9)
    return {"name": "mend_inner_group", "sources": [a, b], "heroes": [], "busName": ""}


def mend_two_clusters_fixture():
    """Two pairs at 200-315 Hz, one pair hard left and one hard right."""
    def part(name, lean):
        return source(name, shape(-60, [(250, 34, 0.45)], lo=150, hi=600), lean=lean, crestDb=6.0, correlation=0.8)
    return {"name": "mend_two_clusters",
            "sources": [part("Gtr L1", -6), part("Gtr L2", -6.2), part("Gtr R1", 6), part("Gtr R2", 6.2)],
            "heroes": [], "busName": ""}


def mend_missing_centre_fixture():
    """A reference without its 8 kHz and 10 kHz thirds."""
    mine = source("Mix", shape(-20, [(100, 6, 0.8)], lo=25, hi=18000), crestDb=9.0, correlation=0.5,
                  lufs={"short": -12.0})
    ref = source("Sparse Ref", shape(-22, [(100, 6, 0.8)], lo=25, hi=18000), crestDb=8.0, correlation=0.55,
                 lufs={"short": -11.0})
    ref["thirds"] = [t for t in ref["thirds"] if t["hz"] not in (8000, 10000)]
    return {"name": "mend_missing_centre", "sources": [dict(mine, bus=True)], "heroes": [], "busName": "",
            "references": [ref]}


def mend_fit_fixture():
    """A part whose strongest third is 1250 Hz, where nothing else plays in the centre."""
    me = source("Flute", shape(-70, [(1250, 44, 0.12)], lo=300, hi=6000), crestDb=9.0, correlation=0.9)
    left = source("Piano", shape(-30, [(400, 6, 0.8)], lo=100, hi=900), lean=-6, crestDb=9.0, correlation=0.7)
    centre = source("Vox", shape(-30, [(400, 6, 0.8)], lo=90, hi=700), crestDb=12.0, correlation=0.9)
    right = source("Strings", shape(-30, [(3000, 6, 0.6)], lo=2000, hi=9000), lean=6, crestDb=9.0, correlation=0.7)
    return {"name": "mend_fit", "sources": [me, left, centre, right], "heroes": [], "busName": "", "fit": ["Flute"]}


def mend_side_over_mid_fixture():
    """A bass whose low-end side sits 2 dB over its mid."""
    bass = source("Wide Bass", shape(-22, [(70, 12, 0.7)], lo=30, hi=1500), side_gap=20.0, side_low=-2.0,
                  crestDb=9.0, correlation=0.3)
    return {"name": "mend_side_over_mid", "sources": [bass], "heroes": [], "busName": ""}


def main():
    folder = os.path.join(HERE, "fixtures")
    os.makedirs(folder, exist_ok=True)
    for make in (band_fixture, duo_fixture, mend_inner_group_fixture, mend_two_clusters_fixture,
                 mend_missing_centre_fixture, mend_fit_fixture, mend_side_over_mid_fixture):
        fixture = make()
        with open(os.path.join(folder, fixture["name"] + ".json"), "w", encoding="utf-8") as f:
            f.write("{\n" + ",\n".join(json.dumps(k) + ": " + json.dumps(v, separators=(",", ":"))
                                          for k, v in fixture.items()) + "\n}\n")


if __name__ == "__main__":
    main()

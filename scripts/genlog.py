#!/usr/bin/env python3
"""Writes a synthetic combat log in the game's text format.

The same arguments give the same bytes. A log holds one or more fights cut
apart by pauses of 100 s to 600 s (longer than the reader's 90 s gap), each
with players and their pets, the non-player ships or objects that name the
fight's map, shield shares with their hull line (one to three shares, or a
share whose hull line never comes), shield and hit-point heals, misses,
dodges, crits, flanks, kills, NoFloater lines, plasma burns with and without
their owner, and, on request, malformed lines and CRLF line ends.

With --pvp the players form two sides that damage each other and heal their
own side, and no non-player entity takes part.

Examples:
  genlog.py --combats 3 --out three.log
  genlog.py --mb 100 --seed 7 --out big.log        # about 100 MiB
  genlog.py --players 12 --pvp --seconds 600 --combats 1 --out pvp.log
  genlog.py --combats 2 --bad 20 --crlf --out dirty.log
  genlog.py --list-maps                             # the names --maps takes
"""
import argparse
import datetime
import random
import sys

# Every map name the engine can give a fight, with the non-player entities
# (display name, internal name) that make it give that name. A map with
# several ways to be recognised lists each way; its fights take them in turn.
# An entity appears in a fight once per listed occurrence.
MAPS = {
    "Infected Space": [
        [("Transwarp Conduit", "Space_Borg_Cube_Borgraid1_Transwarp_Conduit")],
        [("Comm Array", "Space_Borg_Borgraid1_Comm_Array")],
    ],
    "Infected Space Elite": [[
        ("Transwarp Conduit", "Space_Borg_Cube_Borgraid1_Transwarp_Conduit"),
        ("Sibrian Tactical Cube", "Space_Borg_Dreadnought_Raidisode_Sibrian_Initial_Boss"),
        ("Sibrian Battleship", "Space_Borg_Battleship_Raidisode_Sibrian_Elite_Initial"),
        ("Sibrian Battleship", "Space_Borg_Battleship_Raidisode_Sibrian_Elite_Initial"),
    ]],
    # Only the first way is safe in a log read while it grows: the other three
    # name the fight after counting, and a part of the fight can count less.
    "Khitomer Space": [
        [("Donatra", "Space_Romulan_Donatra_Borg_Ally")],
        [("Borg Dreadnought", "Space_Borg_Dreadnought_Raidisode_Khitomer")] * 3,
        [("Transwarp Conduit", "Space_Borg_Cube_Borgraid1_Transwarp_Conduit")] * 2,
        [("Comm Array", "Space_Borg_Borgraid1_Comm_Array")] * 4,
    ],
    "Undine Infiltration": [
        [("Undine Infiltrator", "Ground_Undine_Infiltrator")],
        [("Changeling Ensign", "Ground_Bajoran_Ensign_Changeling")],
    ],
    "To Hell With Honor": [
        [("Lankal Turret", "Mission_Beta_Lankal_Destructible_Turret")],
        [("Elachi Walker", "Atmo_Elachi_Walker_Dreadnought_Tfo")],
    ],
    "Operation Wolf": [
        [("Runabout", "Space_Runabout_Tfo_Ally")],
        [("Quinn", "Ground_Mirror_Quinn")],
    ],
    "Arena Of Sompek": [[("Arena Champion", "Msn_Luk_Event_Arena_Champion")]],
    "Winter Event": [[("Snowman Q", "Space_Snowman_Q_Boss")]],
    "Cure Ground": [
        [("Armek", "Ground_Cure_Boss")],
        [("Cover Shield", "Ground_Borg_Cover_Shield_Generator")],
    ],
    "Khitomer Ground": [
        [("Tosk", "Ground_Khitomer_Boss")],
        [("Power Node", "Ground_Borg_Power_Node")],
    ],
    "Infected Ground": [[("Ogen", "Ground_Borg_Ogen_Boss")]],
    "Viscous Cycle": [[("Proto Planet Killer",
                        "Mission_Object_Destructible_Space_Undine_Proto_Planet_Killer_Weak")]],
    "Undine Assault": [[("Planetary Rift", "Missione_Event_Planetary_Invasion_Rift_Boss")]],
    "Counterpoint": [[("Mu Queue", "Mission_Starbase_Ds9_Mu_Queue_Boss")]],
    "Crystalline C.": [[("Crystalline Entity", "Space_Crystalline_Entity")]],
    "Cure Space": [[("Borg Bird of Prey", "Space_Borgraid02_Borg_Bop")]],
    "Hive Ground": [[("Borg Queen", "Ground_Borg_Queen_Boss")]],
    "Hive Space": [[("Enterprise-F", "Space_Borg_Queen_Enterprise_F")]],
    "No Win Scenario": [[("Klingon Cruiser", "Space_No_Win_Klingon_Cruiser")]],
    "Mirror Invasion": [
        [("Mirror Dreadnought", "Mirror_Invasion_Space_Boss")],
        [("Terran Dreadnought", "Space_Federation_Dreadnought_2_Mirror")],
    ],
    "Pahvo Dissension": [
        [("Pahvo Boss", "Space_Pahvo_Tfo_Boss")],
        [("Pahvo Guardian", "Mirror_Dsc_Pahvo_Boss")],
    ],
    "Pervil over Pahvo": [[("Pahvo Turret", "Msn_Dsc_Pahvo_Defense_Turret")]],
    "Forged In Fire": [[("Terran Officer", "Ground_Federation_Officer_Mirror")]],
    "Breach": [
        [("Hard Point", "Mission_Dys_Breach_Hard_Point")],
        [("Shield Core", "Msn_Space_Voth_Shield_Core")],
    ],
    "Battle of Korfez": [[("Vaadwaur Dreadnought", "Dlt_Vaadwaur_Stf_System_Dreadnought_Boss")]],
    "Transdimensional Tactics": [[("Tholian Boss", "Mission_Event_Tholian_Invasion_Ext_Boss")]],
    "Self Destructive Tend.": [[("Computer Core",
                                 "Mission_Event_Tholian_Invasion_Computer_Core")]],
    "Bug Hunt": [
        [("Demolitions Expert", "Msn_Dlt_Bluegill_Hunt_Ground_Demolitions_Expert")],
        [("Bluegill Captain", "Ground_Bluegills_Ground_Capt")],
    ],
    "Defend Rh'Ihho Station": [[("Facehugger Drone",
                                 "Ground_Elachi_Facehugger_Drone_Independent")]],
    "Borg Disconnected": [[("Disconnected Cube", "Space_Unimatrix_Cube")]],
    "Elachi Alert": [
        [("Elachi Frigate", "Mission_Space_Elachi_Frigate")],
        [("Elachi Boss", "Event_Elachi_Alert_Boss")],
    ],
    "Gateway to Gre'thor": [[("Herald Dreadnaught",
                              "Event_Ico_Qonos_Space_Herald_Dreadnaught")]],
    "Herald Sphere": [[("Herald Sphere", "Space_Herald_Sphere")]],
    "Brotherhood of the Sword": [[("Herald Soldier", "Event_Ico_Qonos_Ground_Herald")]],
    "Days Of Doom": [
        [("Klingon Cruiser", "Space_Klingon_Tos_X3_Cruiser")],
        [("Doomsday Machine", "Msn_Tmp_Fed_Outpost_Space_Doomsday_Machine")],
    ],
    "Battle of Procyon V": [[("Sphere Builder Cruiser", "Space_Sphere_Builders_Cruiser")]],
    "Miner Instabilities": [[("Romulan Miner", "Ground_Romulan_Tos_Miner")]],
    "Gravity Kills": [[("Hypermass", "Space_Hypermass_Anomaly")]],
    "Tzenkethi Front": [[("Tzenkethi Battleship", "Msn_Tzk_Tzenkethi_Battleship")]],
    "Binary Circuit": [[("Chasm Cube", "Msn_Cmp_Event_Borg_Chasm_Cube")]],
    "Twin Tribulations": [[("Omega Leonis Boss", "Msn_Cmp_Event_Omega_Leonis_System_Boss")]],
    "Kobayashi Maru": [[("Kobayashi Maru",
                         "Mission_Space_Federation_Frigate_Kobayashi_Maru_Event")]],
    "Core Assault": [[("Regulator", "Space_Event_Adelphous_Regulator")]],
    "Dranuur Beach Assault": [
        [("Huge Generator", "Object_Destructible_Ground_Huge_Generator")],
        [("Advanced Generator", "Msn_Object_Destructible_Ground_Phase_3_Advanced")],
        [("Tzenkethi Shuttle", "Groundprop_Tzenkethi_Shuttle")],
    ],
    "Dranuur Gauntlet": [[("Satellite",
                           "Msn_Luk_Colony_Dranuur_Queue_System_Upgradeable_Satellite")]],
    "Swarm": [
        [("Transport", "Ndm_Torad_Space_Civilian_Frigate_Transport_Fleet")],
        [("Cloaked Mine", "Space_X4_Mine_Tractor_Beam_Cloaked")],
    ],
    "Hur'q Final Assault (Gamma)": [[("Mothership",
                                      "Space_Drantzuli_Alpha_Dreadnought_Mothership")]],
    "Break the Circle (Gamma)": [[("Starcastle",
                                   "Space_Drantzuli_Alpha_Dreadnought_Starcastle")]],
    "Planetary Assault (Gamma)": [[("Orbital Hab",
                                    "Ndm_Bz_Gamma_Quadrant_01_Dominion_Orbital_Hab")]],
    "Sinister Gathering (Gamma)": [[("Sinistar", "Space_Drantzuli_Alpha_Dreadnought_Sinistar")]],
    "Defense of Starbase One": [
        [("Evacuation Ship", "Space_Federation_Cruiser_Dsc_Tfo_Evacuation_Ship")],
        [("Starbase One", "Starbase_Fed_Starbase_1")],
    ],
    "Battle at the Binary Stars": [
        [("Sarcophagus", "Space_Klingon_Dreadnought_Dsc_Sarcophagus")],
        [("Escape Pod", "Msn_Dsc_Binary_Stars_Event_Escape_Pod")],
        [("Shenzhou", "Space_Federation_Cruiser_Dsc_Shenzhou")],
    ],
    "Operation Riposte": [
        [("Priors Turret", "Msn_Dsc_Priors_System_Tfo_Turret")],
        [("Mokai Dreadnought", "Space_Klingon_Dsc_Mokai_Dreadnought_Priors_World_Tfo")],
    ],
    "Best Served Cold": [[("Rura Penthe Guard", "Mission_Kcw_Rura_Penthe_Guard")]],
    "Dyson Battlezone": [[("Voth Walker", "Msn_Ground_Voth_Capt_Mech_Battlezone_Walker")]],
    "Remain Klingon": [[("Qo'noS Dreadnought", "Kcw_Qonos_Tfo_Dreadnought")]],
    "Cat's Tale": [[("Space Cat", "Halloween_Space_Cat")]],
    "Iuppiter Iratus": [[("Reskava", "Space_Federation_Mirror_Sci_Reskava_S25_Tfo")]],
    "Storm Chasers": [[("V'Ger Probe", "Ground_Vger_Probe")]],
    # A fight no rule names.
    "Combat": [[]],
}

# The maps of a log when --maps is not given: each is recognised from one
# entity, so a fight read in parts gets the name of a whole read.
DEFAULT_MAPS = ["Hive Space", "Infected Space", "Crystalline C.", "Bug Hunt",
                "Khitomer Ground", "Transdimensional Tactics", "Combat"]

# The ships and soldiers around a map's own entities; none matches a map rule.
CROWD = [
    ("Nausicaan Raider", "Space_Nausicaan_Raider"),
    ("Reman Escort", "Space_Reman_Warbird_Escort"),
    ("Hirogen Frigate", "Space_Hirogen_Frigate"),
    ("Tholian Mesh Drone", "Space_Tholian_Mesh_Drone"),
    ("Hirogen Hunter", "Ground_Hirogen_Hunter"),
]

PILOTS = ["Vessa", "Talon", "Rhyl", "Quenn", "Ardel", "Mov'ek", "Sorin Vale", "Ysolde",
          "Dracas", "Lumi", "Othar", "Pell", "Kestra", "Jhoran", "Tev Marr", "Ilsabet",
          "Brann", "Corvin", "Zhali", "Nereth", "Ulla", "Fen Asir", "Gorran", "Hessa"]

PETS = [
    ("Scorpion Fighter", "Pet_Scorpion_Fighter_Advanced"),
    ("Danube Runabout", "Pet_Danube_Runabout"),
    ("Drone Ship", "Pet_Hangar_Drone_Ship"),
    ("Support Frigate", "Pet_Support_Frigate_Elite"),
]

# (ability, id, damage type, smallest and largest base magnitude)
WEAPONS = [
    ("Antiproton Beam Array - Beam Overload III", "Pn.Ab7q01", "Antiproton", 6000, 45000),
    ("Phaser Dual Cannons - Rapid Fire II", "Pn.Pd2c11", "Phaser", 1500, 12000),
    ("Tetryon Beam Array - Fire at Will III", "Pn.Tb4f31", "Tetryon", 1200, 9000),
    ("Photon Torpedo - Spread II", "Pn.Pt5s21", "Kinetic", 3000, 30000),
    ("Gravimetric Rift", "Pn.Gr8r01", "Physical", 2000, 16000),
    ("Refracting Tetryon Cascade", "Pn.Rt3c41", "Tetryon", 800, 7000),
    ("Kemocite Explosion", "Pn.Ke6x01", "Radiation", 900, 8000),
]
# The impact of a plasma weapon; its burn lines (type Plasma) follow it.
PLASMA = ("Plasma Torpedo - High Yield II", "Pn.Pl9h21", "Kinetic", 4000, 32000)
PET_WEAPONS = [
    ("Fighter Pulse Cannon", "Pn.Fp1c01", "Phaser", 400, 3000),
    ("Plasma Fire", "Pn.Pf2f01", "Plasma", 300, 2500),
]
HULL_HEALS = [("Hazard Emitters III", "Pn.He3m31"), ("Reroute Reserves to Hull", "Pn.Rr4h21")]
SHIELD_HEALS = [("Transfer Shield Strength III", "Pn.Ts3s31"), ("Shield Battery", "Pn.Sb1t01")]
ENEMY_WEAPONS = [
    ("Disruptor Turret", "Pn.Dt5n01", "Disruptor", 400, 9000),
    ("Tholian Web Lance", "Pn.Tw6l01", "Tetryon", 700, 14000),
]


class Writer:
    """Lines with their stamps, counted in bytes as they are written."""

    def __init__(self, out, crlf, start):
        self.out = out
        self.end = "\r\n" if crlf else "\n"
        self.start = start
        self.size = 0
        self.lines = 0
        self.buffer = []
        self.second = None
        self.prefix = ""

    def stamp(self, tenths):
        second, tenth = divmod(tenths, 10)
        if second != self.second:
            self.second = second
            when = self.start + datetime.timedelta(seconds=second)
            self.prefix = when.strftime("%y:%m:%d:%H:%M:%S")
        return "%s.%d" % (self.prefix, tenth)

    def line(self, tenths, fields):
        self.raw(self.stamp(tenths) + "::" + ",".join(fields))

    def raw(self, text):
        text += self.end
        self.buffer.append(text)
        self.size += len(text.encode("utf-8"))
        self.lines += 1
        if len(self.buffer) >= 4096:
            self.flush()

    def flush(self):
        self.out.write("".join(self.buffer))
        self.buffer = []


def number(value):
    """A magnitude as the game writes it: plain decimals, at most two places."""
    text = "%.2f" % value
    text = text.rstrip("0").rstrip(".")
    return "0" if text in ("", "-0") else text


class Roster:
    """The players of a log: the log's own player in every fight, others by turns."""

    def __init__(self, rnd):
        self.rnd = rnd
        self.known = {}

    def player(self, index):
        if index not in self.known:
            rnd = self.rnd
            name = PILOTS[index % len(PILOTS)]
            if index >= len(PILOTS):
                name += " %d" % (index // len(PILOTS) + 1)
            handle = "".join(c for c in name.lower() if c.isalnum()) + str(rnd.randint(1, 999))
            if rnd.random() < 0.4:
                handle += "#%d" % rnd.randint(1000, 99999)
            self.known[index] = (name, "P[%d@%d %s@%s]" % (rnd.randint(100000, 19999999),
                                                          rnd.randint(100000, 49999999),
                                                          name, handle))
        return self.known[index]

    def fight(self, count, index):
        # The log's writer (index 0) is always there; the others change per fight.
        first = 1 + (index * 3) % (2 * len(PILOTS))
        return [self.player(0)] + [self.player(first + i) for i in range(count - 1)]


class Fight:
    def __init__(self, log, rnd, args, players, markers, bad):
        self.log, self.rnd, self.args, self.bad = log, rnd, args, bad
        self.players = players
        self.serial = 1000
        self.due = {}  # tenth -> lines written then (burns), so that stamps never go back
        if args.pvp:
            half = len(players) // 2
            self.side = {p[1]: (players[:half], players[half:]) for p in players[:half]}
            self.side.update({p[1]: (players[half:], players[:half]) for p in players[half:]})
            self.markers, self.enemies = [], []
        else:
            self.side = {p[1]: (players, None) for p in players}
            self.markers = [self.entity(label, internal) for label, internal in markers]
            crowd = [rnd.choice(CROWD) for _ in range(rnd.randint(2, 5))]
            self.enemies = self.markers + [self.entity(label, internal) for label, internal in crowd]
        self.health = {}
        self.pets = {}
        # About half the players fly with pets, and at least one in every fight.
        for p in players:
            if rnd.random() < 0.5 or (p is players[-1] and not self.pets):
                kind = rnd.choice(PETS)
                self.pets[p[1]] = [self.entity(*kind) for _ in range(rnd.randint(1, 3))]

    def entity(self, label, internal):
        self.serial += self.rnd.randint(1, 40)
        return (label, "C[%d %s]" % (self.serial, internal))

    def foes(self, player):
        mates, others = self.side[player[1]]
        return others if others is not None else self.enemies

    def emit(self, tenth, owner, source, target, ability, aid, kind, flags, value, base):
        self.log.line(tenth, [owner[0], owner[1], source[0], source[1], target[0], target[1],
                              ability, aid, kind, "|".join(flags), number(value), number(base)])

    def attack(self, tenth, owner, source, target, weapon):
        rnd = self.rnd
        ability, aid, kind, low, high = weapon
        roll = rnd.random()
        if roll < 0.05:
            self.emit(tenth, owner, source, target, ability, aid, kind, ["Miss"], 0, 0)
            return
        if roll < 0.07:
            self.emit(tenth, owner, source, target, ability, aid, kind, ["Dodge"], 0, 0)
            return
        base = rnd.uniform(low, high)
        flags = []
        if rnd.random() < 0.18:
            flags.append("Critical")
        if rnd.random() < 0.25:
            flags.append("Flank")
        hull = base * rnd.uniform(0.2, 1.0) * (1.8 if "Critical" in flags else 1.0)
        shares = rnd.choices([0, 1, 2, 3], [40, 45, 12, 3])[0]
        for _ in range(shares):
            soak = base * rnd.uniform(0.05, 0.4)
            share_flags = ["ShieldBreak"] if rnd.random() < 0.04 else []
            self.emit(tenth, owner, source, target, ability, aid, "Shield", share_flags,
                      -soak, -soak * rnd.uniform(0.5, 1.5))
        if shares and rnd.random() < 0.05:
            return  # the shields took it all: no hull line follows
        left = self.health.get(target[1], rnd.randint(4, 15)) - 1
        if left <= 0:
            flags.append("Kill")
            left = rnd.randint(4, 15)
        self.health[target[1]] = left
        self.emit(tenth, owner, source, target, ability, aid, kind, flags, hull, base)
        if ability == PLASMA[0]:
            # Burns tick for a few tenths; most name no owner and are the impact's.
            at = tenth
            for _ in range(rnd.randint(1, 4)):
                at += rnd.randint(1, 5)
                who = ("", "") if rnd.random() < 0.7 else owner
                burn = rnd.uniform(100, 1500)
                self.due.setdefault(at, []).append(
                    [who[0], who[1], "", "", target[0], target[1], ability, aid, "Plasma", "",
                     number(burn), number(burn * rnd.uniform(1.0, 1.3))])

    def heal(self, tenth, owner):
        rnd = self.rnd
        mates = self.side[owner[1]][0]
        if rnd.random() < 0.5:
            ability, aid = rnd.choice(HULL_HEALS)
            amount = rnd.uniform(300, 9000)
            self.emit(tenth, owner, ("", "*"), rnd.choice(mates), ability, aid, "HitPoints", [],
                      -amount, -amount * rnd.uniform(0.9, 1.2))
        else:
            # A shield heal names no target and has no base.
            ability, aid = rnd.choice(SHIELD_HEALS)
            self.emit(tenth, owner, ("", "*"), ("", "*"), ability, aid, "Shield", [],
                      -rnd.uniform(200, 4000), 0)

    def malformed(self, tenth, owner, target):
        kind = self.rnd.randrange(4)
        head = [owner[0], owner[1], "", "*", target[0], target[1]]
        if kind == 0:  # eleven fields
            fields = head + ["Broken Beam", "Pn.Bad001", "Phaser", "", "120"]
        elif kind == 1:  # no magnitude
            fields = head + ["Broken Beam", "Pn.Bad002", "Phaser", "", "", "120"]
        elif kind == 2:  # a comma in the owner's name shifts every field
            fields = [owner[0] + ", the Bold"] + head[1:] + ["Broken Beam", "Pn.Bad003",
                                                              "Phaser", "", "120", "150"]
        else:  # an id text too short to hold a number
            fields = [owner[0], "P"] + head[2:] + ["Broken Beam", "Pn.Bad004", "Phaser", "",
                                                  "120", "150"]
        self.log.line(tenth, fields)

    def run(self, start, last_fight):
        rnd, args, log = self.rnd, self.args, self.log
        steps = max(1, int(args.seconds * 10))
        last = start
        for step in range(steps):
            tenth = start + step
            for fields in self.due.pop(tenth, []):
                log.line(tenth, fields)
            if step < len(self.markers):
                # Every map entity shows up in the fight's first second.
                self.attack(tenth, rnd.choice(self.players), ("", "*"), self.markers[step],
                            rnd.choice(WEAPONS))
            for _ in range(rnd.randint(0, args.density)):
                self.event(tenth)
            # The last fight writes the malformed lines chance left over.
            if self.bad[0] > 0 and (rnd.random() < self.bad[1] or
                                    (last_fight and steps - step <= self.bad[0])):
                self.bad[0] -= 1
                owner = rnd.choice(self.players)
                self.malformed(tenth, owner, rnd.choice(self.foes(owner)))
            last = tenth
        for tenth in sorted(self.due):
            for fields in self.due[tenth]:
                log.line(tenth, fields)
            last = max(last, tenth)
        return last

    def event(self, tenth):
        rnd = self.rnd
        owner = rnd.choice(self.players)
        roll = rnd.random()
        if roll < 0.04:
            self.emit(tenth, owner, ("", "*"), ("", "*"), "Shield Absorption", "Pn.Sa1n01", "Shield",
                      ["NoFloater"], -rnd.uniform(100, 5000), 0)
        elif roll < 0.22:
            self.heal(tenth, owner)
        elif roll < 0.40 and self.enemies:
            enemy = rnd.choice(self.enemies)
            self.attack(tenth, enemy, ("", "*"), owner, rnd.choice(ENEMY_WEAPONS))
        else:
            target = rnd.choice(self.foes(owner))
            pets = self.pets.get(owner[1])
            if pets and rnd.random() < 0.3:
                slot = rnd.randrange(len(pets))
                if rnd.random() < 0.05:
                    # A lost pet comes back as a new entity of the same kind.
                    pets[slot] = self.entity(pets[slot][0], pets[slot][1].split(" ", 1)[1][:-1])
                self.attack(tenth, owner, pets[slot], target, rnd.choice(PET_WEAPONS))
            else:
                weapon = PLASMA if rnd.random() < 0.15 else rnd.choice(WEAPONS)
                self.attack(tenth, owner, ("", "*"), target, weapon)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--combats", type=int, default=3, help="number of fights (without --mb)")
    parser.add_argument("--mb", type=float, default=0,
                        help="write fights until the log holds at least this many MiB")
    parser.add_argument("--players", type=int, default=5, help="players per fight")
    parser.add_argument("--seconds", type=float, default=120, help="length of each fight")
    parser.add_argument("--density", type=int, default=4, help="most events per tenth of a second")
    parser.add_argument("--maps", default=",".join(DEFAULT_MAPS),
                        help="comma-separated map names the fights take in turn (--list-maps)")
    parser.add_argument("--pvp", action="store_true", help="two sides of players, no map")
    parser.add_argument("--crlf", action="store_true", help="end lines with CR LF")
    parser.add_argument("--bad", type=int, default=0, help="malformed lines to mix in")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--start", default="2021-07-15T12:00:00",
                        help="local time of the first line, ISO 8601")
    parser.add_argument("--out", default="-", help="the log file, - for standard output")
    parser.add_argument("--list-maps", action="store_true",
                        help="print each map name and its number of ways, then exit")
    args = parser.parse_args()

    if args.list_maps:
        for name, ways in MAPS.items():
            print("%s\t%d" % (name, len(ways)))
        return 0
    maps = [m.strip() for m in args.maps.split(",") if m.strip()]
    unknown = [m for m in maps if m not in MAPS]
    if unknown or not maps:
        parser.error("unknown map %s (see --list-maps)" % ", ".join(repr(m) for m in unknown))
    if args.players < (2 if args.pvp else 1):
        parser.error("--players must be at least %d" % (2 if args.pvp else 1))
    if args.density < 1 or args.seconds <= 0 or (args.combats < 1 and not args.mb):
        parser.error("--density, --seconds and --combats must be positive")
    try:
        start = datetime.datetime.fromisoformat(args.start)
    except ValueError:
        parser.error("--start is not an ISO 8601 time: %s" % args.start)

    rnd = random.Random(args.seed)
    out = sys.stdout if args.out == "-" else open(args.out, "w", encoding="utf-8", newline="")
    log = Writer(out, args.crlf, start)
    roster = Roster(rnd)
    # Malformed lines spread over the whole log: [lines left, chance per tenth].
    tenths = (args.combats if not args.mb else max(1, args.mb * 6)) * args.seconds * 10
    bad = [args.bad, min(1.0, args.bad / max(1.0, tenths))]
    turns = {}
    fights = 0
    tenth = 0
    while (log.size < args.mb * 2**20) if args.mb else fights < args.combats:
        name = maps[fights % len(maps)]
        ways = MAPS[name]
        way = ways[turns.get(name, 0) % len(ways)]
        turns[name] = turns.get(name, 0) + 1
        players = roster.fight(args.players, fights)
        fight = Fight(log, rnd, args, players, way, bad)
        last_fight = not args.mb and fights == args.combats - 1
        tenth = fight.run(tenth, last_fight) + 10 * rnd.randint(100, 600)
        fights += 1
    log.flush()
    if out is not sys.stdout:
        out.close()
    if sys.stderr.isatty():
        print("%d lines, %d bytes, %d combats" % (log.lines, log.size, fights), file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())

# SPDX-License-Identifier: GPL-3.0-or-later
# The ISSP decoder: SCLK and SDATA to bits, vectors, operations and warnings.

import sigrokdecode as srd
from .lists import *

# Channel indices: the required channels, then the optional ones.
SCLK, SDATA, XRES, SDATA_IN = range(4)

class Ann:
    BIT, ANSWER_BIT, VECTOR, WRITE, READ, SROM, POLL, ZEROS, RESET, WARNING = range(10)

# Bits of a read vector the part drives: its data byte, most significant first.
READ_DATA_FIRST, READ_DATA_LAST = 13, 20
# From its turnaround on, a read vector's line belongs to the part, until half
# a clock after the vector ends.
READ_TURNAROUND = 11

def field(bits, first, width):
    value = 0
    for bit in bits[first:first + width]:
        value = (value << 1) | bit
    return value

def bit_text(bits):
    return ''.join(str(b) for b in bits)

class Vector:
    def __init__(self, ss):
        self.ss = ss
        self.es = ss
        self.host = []    # what the host put on SDATA, clock by clock
        self.answer = []  # what came back (the part's drive where it drives)

    def add(self, host, answer, es):
        self.host.append(host)
        self.answer.append(answer)
        self.es = es

    def complete(self):
        return len(self.host) == VECTOR_BITS

    def opcode(self):
        return field(self.host, 0, 3)

    def is_read(self):
        return len(self.host) >= 3 and self.opcode() in (OP_READ_SRAM, OP_READ_REG)

    def address(self):
        return field(self.host, 3, 8)

    def write_data(self):
        return field(self.host, 11, 8)

    def read_data(self):
        return field(self.answer, READ_DATA_FIRST, 8)

class Decoder(srd.Decoder):
    api_version = 3
    id = 'issp'
    name = 'ISSP'
    longname = 'PSoC 1 In-System Serial Programming'
    desc = 'Two-wire programming interface of Cypress PSoC 1 microcontrollers.'
    license = 'gplv3+'
    inputs = ['logic']
    outputs = []
    tags = ['Debug/trace']
    channels = (
        {'id': 'sclk', 'name': 'SCLK', 'desc': 'Clock, driven by the host'},
        {'id': 'sdata', 'name': 'SDATA', 'desc': 'Data (what the host drives when sdata_in is given)'},
    )
    optional_channels = (
        {'id': 'xres', 'name': 'XRES', 'desc': 'Reset, high = held (or the supply switch, high = off)'},
        {'id': 'sdata_in', 'name': 'SDATA in', 'desc': 'SDATA as the host sampled it'},
    )
    annotations = (
        ('bit', 'Bit'),
        ('answer-bit', 'Answer bit'),
        ('vector', 'Vector'),
        ('write', 'Write'),
        ('read', 'Read'),
        ('srom', 'SROM call'),
        ('poll', 'Wait and poll'),
        ('zeros', 'Zero clocks'),
        ('reset', 'Reset'),
        ('warning', 'Warning'),
    )
    annotation_rows = (
        ('bits', 'Bits', (Ann.BIT, Ann.ANSWER_BIT)),
        ('vectors', 'Vectors', (Ann.VECTOR,)),
        ('operations', 'Operations', (Ann.WRITE, Ann.READ, Ann.SROM, Ann.POLL, Ann.ZEROS, Ann.RESET)),
        ('warnings', 'Warnings', (Ann.WARNING,)),
    )

    def __init__(self):
        self.reset()

    def reset(self):
        self.samplerate = None
        self.forget_part()
        self.host_level = 0
        self.wire_at_rise = 0
        self.rise_ss = None
        self.xres_ss = None

    # What a reset makes the part forget, and the framing with it.
    def forget_part(self):
        self.vector = None
        self.srom = None       # the SROM call under way: name, ss, es, state
        self.zero_run = None   # zero clocks after a busy period: ss, es, count
        self.flags = 0
        self.a = None
        self.code = [None, None, None]
        self.flash_bank = None
        self.sram = {}
        self.last_call = None  # (function name, BLOCKID) of the last SROM call
        self.reads = {}        # SRAM reads since that call
        self.part_line_clocks = 0  # clocks left in which the part may drive SDATA

    def start(self):
        self.out_ann = self.register(srd.OUTPUT_ANN)

    def metadata(self, key, value):
        if key == srd.SRD_CONF_SAMPLERATE:
            self.samplerate = value

    def put_ann(self, ss, es, cls, texts):
        self.put(ss, es, self.out_ann, [cls, texts])

    def warn(self, ss, es, text):
        self.put_ann(ss, es, Ann.WARNING, [text, 'Warning', 'W'])

    def duration(self, ss, es):
        if not self.samplerate:
            return '%d samples' % (es - ss)
        us = (es - ss) * 1e6 / self.samplerate
        if us >= 1000:
            return '%.2f ms' % (us / 1000)
        return '%.1f us' % us

    def busy_states(self):
        return self.srom is not None and self.srom['state'] in ('called', 'busy')

    # --- the wire ----------------------------------------------------------

    def decode(self):
        self.host_only = self.has_channel(SDATA_IN)
        self.wire = SDATA_IN if self.host_only else SDATA
        has_xres = self.has_channel(XRES)
        while True:
            conds = [{SCLK: 'r'}, {SCLK: 'f'}, {SCLK: 'h', SDATA: 'e'}, {SCLK: 'f', SDATA: 'e'}]
            if has_xres:
                conds.append({XRES: 'e'})
            watching = self.busy_states()
            if watching:
                conds.append({self.wire: 'e'})
            pins = self.wait(conds)
            m = self.matched
            if has_xres and m[4]:
                self.xres_changed(pins[XRES])
            if m[2] or m[3]:
                self.sdata_changed_on_clock(rising=m[0], falling=m[3])
            if m[0]:
                self.rise_ss = self.samplenum
                self.host_level = pins[SDATA]
                self.wire_at_rise = pins[self.wire]
            elif m[2]:
                self.host_level = pins[SDATA]
            if m[1]:
                answer = pins[SDATA_IN] if self.host_only else self.wire_at_rise
                self.clock(self.host_level, answer)
                self.host_level = pins[SDATA]
            elif watching and m[-1] and not m[0] and pins[SCLK] == 0:
                self.line_changed(pins[self.wire])

    def sdata_changed_on_clock(self, rising, falling):
        # A line the part drives changes when the part wants; only the host's
        # changes break the rule, and without sdata_in they cannot be told apart.
        if not self.host_only and (self.part_line_clocks > 0 or self.busy_states()):
            return
        if rising:
            text = 'SDATA changed with the rising SCLK edge'
        elif falling:
            text = 'SDATA changed with the falling SCLK edge'
        else:
            text = 'SDATA changed while SCLK was high'
        self.warn(self.samplenum, self.samplenum, text)

    def xres_changed(self, level):
        if level:
            self.xres_ss = self.samplenum
            self.forget_part()
        elif self.xres_ss is not None:
            text = 'XRES high ' + self.duration(self.xres_ss, self.samplenum)
            self.put_ann(self.xres_ss, self.samplenum, Ann.RESET, [text, 'XRES', 'R'])

    # One SCLK clock, at its falling edge: `host` is what the host held on
    # SDATA while SCLK was high, `answer` what came back.
    def clock(self, host, answer):
        es = self.samplenum
        ss = self.rise_ss if self.rise_ss is not None else es
        self.follow_busy_line(answer, es, self.host_only and host)
        if self.part_line_clocks > 0:
            self.part_line_clocks -= 1
        if self.vector is None:
            if host and self.may_start_vector():
                self.start_vector(ss)
            else:
                self.count_zero_clock(host, es)
                return
        index = len(self.vector.host)
        self.vector.add(host, answer, es)
        if self.vector.is_read() and READ_DATA_FIRST <= index <= READ_DATA_LAST:
            self.put_ann(ss, es, Ann.ANSWER_BIT, [str(answer)])
        else:
            self.put_ann(ss, es, Ann.BIT, [str(host)])
        if self.vector.is_read() and index == READ_TURNAROUND - 1:
            self.part_line_clocks = VECTOR_BITS - READ_TURNAROUND + 1
        if self.vector.complete():
            vector, self.vector = self.vector, None
            self.finish_vector(vector)

    # Without sdata_in a part holding the line looks like 1 bits: no vector
    # can be told from it then.
    def may_start_vector(self):
        return self.host_only or not self.busy_states()

    # --- SROM calls and their busy periods --------------------------------

    # `host_high`: the host drove SDATA high itself, so a high sample shows
    # nothing of the part.
    def follow_busy_line(self, level, at, host_high=False):
        if self.srom is None:
            return
        if self.srom['state'] == 'called' and level and not host_high:
            self.srom['state'] = 'busy'
        elif self.srom['state'] == 'busy' and not level:
            self.end_busy(at)

    # The line between two clocks (a pin read): only the part moves it then.
    # What the host samples within a clock is judged at the clock's end.
    def line_changed(self, level):
        self.follow_busy_line(level, self.samplenum)

    def end_busy(self, at):
        ss = self.srom['es']
        text = 'Wait and poll: %s busy %s' % (self.srom['name'], self.duration(ss, at))
        self.put_ann(ss, at, Ann.POLL, [text, 'Busy ' + self.duration(ss, at), 'Busy'])
        self.srom['state'] = 'done'
        self.zero_run = {'ss': at, 'es': at, 'count': 0}

    def count_zero_clock(self, host, es):
        if self.zero_run is not None and not host:
            self.zero_run['count'] += 1
            self.zero_run['es'] = es

    def finish_zero_run(self):
        run, self.zero_run = self.zero_run, None
        count = run['count']
        text = '%d zero clocks' % count
        self.put_ann(run['ss'], run['es'], Ann.ZEROS, [text, '%d zeros' % count, '0'])
        if count < ZERO_CLOCKS_AFTER_BUSY:
            self.warn(run['ss'], run['es'], 'Only %d zero clocks after the busy period (%d needed)'
                      % (count, ZERO_CLOCKS_AFTER_BUSY))

    def start_vector(self, ss):
        if self.srom is not None and self.srom['state'] == 'busy':
            self.warn(ss, ss, 'Vector sent while the part is busy (SDATA high after %s)' % self.srom['name'])
        elif self.srom is not None and self.srom['state'] == 'called':
            self.warn(self.srom['es'], ss, 'No busy period after the SROM call %s' % self.srom['name'])
            self.srom = None
        if self.zero_run is not None:
            self.finish_zero_run()
        self.vector = Vector(ss)

    # --- vectors and what they do ------------------------------------------

    def finish_vector(self, v):
        if v.is_read():
            text = '%s %s zz %s z' % (bit_text(v.host[0:3]), bit_text(v.host[3:11]),
                                      bit_text(v.answer[READ_DATA_FIRST:READ_DATA_LAST + 1]))
        else:
            text = '%s %s %s %s' % (bit_text(v.host[0:3]), bit_text(v.host[3:11]),
                                    bit_text(v.host[11:19]), bit_text(v.host[19:22]))
        self.put_ann(v.ss, v.es, Ann.VECTOR, [text])
        opcode = v.opcode()
        if opcode == OP_WRITE_SRAM:
            self.write_sram(v)
        elif opcode == OP_WRITE_REG:
            self.write_register(v)
        else:
            self.read(v)

    def register_name(self, address):
        if self.flags & FLAGS_BANK1:
            return 'register 1,%02X' % address
        return 'register %02X' % address

    def write_sram(self, v):
        address, data = v.address(), v.write_data()
        self.sram[address] = data
        text = 'Write SRAM %02X = %02X' % (address, data)
        self.put_ann(v.ss, v.es, Ann.WRITE, [text, 'W %02X=%02X' % (address, data), 'W'])

    def write_register(self, v):
        address, data = v.address(), v.write_data()
        name = self.register_name(address)
        bank1 = self.flags & FLAGS_BANK1
        # CPU_SCR0, like the flags, answers in both register banks.
        if address == REG_CPU_SCR0 and data == RUN_INSTRUCTION:
            self.run_instruction(v)
            return
        if address == REG_FLAGS:
            self.flags = data
        elif bank1 and address == REG_FLASH_BANK:
            self.flash_bank = data
        elif not bank1 and address == REG_A:
            self.a = data
        elif not bank1 and REG_CODE0 <= address <= REG_CODE0 + 2:
            self.code[address - REG_CODE0] = data
        text = 'Write %s = %02X' % (name, data)
        self.put_ann(v.ss, v.es, Ann.WRITE, [text, 'W %s=%02X' % (name.split()[-1], data), 'W'])

    def run_instruction(self, v):
        if self.code[0] != OPCODE_SSC:
            code = ' '.join('%02X' % c if c is not None else '??' for c in self.code)
            text = 'Execute instruction %s' % code
            self.put_ann(v.ss, v.es, Ann.WRITE, [text, 'Execute', 'X'])
            return
        name = srom_functions.get(self.a, 'function %02X' % self.a if self.a is not None else 'function ??')
        blockid = self.sram.get(SRAM_BLOCKID)
        text = 'SROM call ' + name + self.call_detail(name, blockid)
        keys = (self.sram.get(SRAM_KEY1), self.sram.get(SRAM_KEY2))
        if keys != (KEY1, KEY2) and None not in keys:
            text += ' (keys %02X %02X: it does not run)' % keys
        self.put_ann(v.ss, v.es, Ann.SROM, [text, name, 'SROM'])
        self.srom = {'name': name, 'ss': v.ss, 'es': v.es, 'state': 'called'}
        self.last_call = (name, blockid)
        self.reads = {}

    def call_detail(self, name, blockid):
        bank = ', bank %d' % self.flash_bank if self.flash_bank is not None else ''
        if blockid is None:
            return bank
        if name in ('ReadBlock', 'WriteBlock', 'EraseBlock'):
            return ', block %d%s' % (blockid, bank)
        if name == 'TableRead':
            return ', table %d' % blockid
        if name == 'Checksum':
            return ', %d blocks%s' % (blockid or 256, bank)
        if name == 'ProtectBlock':
            return bank
        return ''

    def read(self, v):
        address, data = v.address(), v.read_data()
        if v.opcode() == OP_READ_REG:
            text = 'Read %s = %02X' % (self.register_name(address), data)
            self.put_ann(v.ss, v.es, Ann.READ, [text, 'R %02X=%02X' % (address, data), 'R'])
            return
        self.reads[address] = data
        text = 'Read SRAM %02X = %02X' % (address, data) + self.read_meaning(address)
        self.put_ann(v.ss, v.es, Ann.READ, [text, 'R %02X=%02X' % (address, data), 'R'])

    # What a byte the last SROM call left means.
    def read_meaning(self, address):
        if self.last_call is None:
            return ''
        name, blockid = self.last_call
        reads = self.reads
        if name == 'TableRead' and blockid == 0 and address == 0xF9 and 0xF8 in reads:
            return ' (silicon ID %02X %02X)' % (reads[0xF8], reads[0xF9])
        if name == 'Checksum' and address in (0xF8, 0xF9) and 0xF8 in reads and 0xF9 in reads:
            return ' (checksum %02X%02X)' % (reads[0xF9], reads[0xF8])
        if name in functions_with_return_code and address == 0xF8:
            code = reads[0xF8]
            return ' (return code %02X: %s)' % (code, return_codes.get(code, 'unknown'))
        return ''

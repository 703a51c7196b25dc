# SPDX-License-Identifier: GPL-3.0-or-later
# The ISSP decoder for sigrok (libsigrokdecode), part of Vendrix.

'''
ISSP (In-System Serial Programming) is the two-wire programming interface of
Cypress PSoC 1 microcontrollers: SCLK driven by the host, SDATA in both
directions, and XRES to enter programming mode.

The host sends 22-bit vectors, most significant bit first; the part samples
SDATA on the falling edge of SCLK and skips zero bits until the first 1 of a
vector. Vectors write and read SRAM and CPU registers; writing 12 to register
FF runs an SROM function (ReadBlock, WriteBlock, EraseAll, TableRead,
Checksum, ...) whose number is in register F0 (A). While it runs the part
holds SDATA high; after it lets go, 40 zero clocks must come before the next
vector.

Channels: 'sdata' is the SDATA line. When 'sdata_in' is given too (as in the
dumps vendrix-cli --vcd writes), 'sdata' is taken as what the host drives and
'sdata_in' as what the host sampled: the part's answers and busy periods are
read from 'sdata_in', and the decoder can tell a vector sent to a busy part.
Without it, 'sdata' is the line itself as a logic analyzer sees it; name the
channels then (-P issp:sclk=...:sdata=...), as sigrok-cli otherwise gives
every channel one of the capture's in order. 'xres' is XRES (or, in power-on
mode, the switch of the part's supply, high = off).

Warnings: SDATA changed while SCLK was high or with an SCLK edge, a vector
sent while the part was busy, fewer than 40 zero clocks after a busy period,
an SROM call that never took the line.
'''

from .pd import Decoder

# SPDX-License-Identifier: GPL-3.0-or-later
# Numbers and names of the ISSP wire the decoder needs.

# SROM functions by the number written to register F0 (A) before the call.
srom_functions = {
    0x01: 'ReadBlock',
    0x02: 'WriteBlock',
    0x03: 'EraseBlock',
    0x04: 'ProtectBlock',
    0x05: 'EraseAll',
    0x06: 'TableRead',
    0x07: 'Checksum',
    0x08: 'Calibrate0',
    0x09: 'Calibrate1',
}

# Functions that leave a return code at SRAM F8.
functions_with_return_code = ('ReadBlock', 'WriteBlock', 'EraseBlock', 'ProtectBlock')

return_codes = {0x00: 'OK', 0x01: 'protected', 0x02: 'reset', 0x03: 'fatal'}

# The first three bits of a vector.
OP_WRITE_SRAM, OP_READ_SRAM, OP_WRITE_REG, OP_READ_REG = 0b100, 0b101, 0b110, 0b111

# Registers (bank 0 unless said) and SRAM locations the host uses.
REG_A = 0xF0
REG_FLAGS = 0xF7      # 10: register bank 1, 00: bank 0
REG_CODE0 = 0xF8      # the instruction CPU_SCR0 runs: CODE0..2 = F8..FA
REG_CPU_SCR0 = 0xFF   # writing 12 runs the instruction in CODE0..2
REG_FLASH_BANK = 0xFA  # in bank 1
FLAGS_BANK1 = 0x10
RUN_INSTRUCTION = 0x12
OPCODE_SSC = 0x00

SRAM_KEY1, SRAM_KEY2, SRAM_BLOCKID = 0xF8, 0xF9, 0xFA
KEY1, KEY2 = 0x3A, 0x03

VECTOR_BITS = 22
ZERO_CLOCKS_AFTER_BUSY = 40

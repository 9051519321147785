// Builders of the control-flow instructions the control statements emit
// (layouts: formats/internal/inst.h, sections "operand layouts" and "control flow").
// Each takes room from the context's allocator; target words are 0 as
// built and wait for their label or their END LOOP.
#pragma once

#include <cstdint>

#include "compiler/internal/scinst.h"

// INST_LOOP_CNV: register reg's loop value (its element type and length)
// converted at run time into the form of an index of type index_type. 1.
int bld_loop_cnv(ScBlk* sc, int reg, uint8_t index_type, uint8_t value_type, uint8_t value_len);
// INST_BEG_LOOP_BIN (binary index) or INST_BEG_LOOP_PD with exit address 0
// and the loop control area's data-layout number: the exit word.
uint8_t* bld_beg_loop(ScBlk* sc, bool binary, uint32_t ctl);
// INST_END_LOOP_BIN or INST_END_LOOP_PD over the loop control area. 1.
int bld_end_loop(ScBlk* sc, bool binary, uint32_t ctl);
// INST_OVERFLOW: the target word (0), or with none block 65535: the word.
uint8_t* bld_overflow(ScBlk* sc, bool none);
// INST_TIMEOUT with the time value's element type, length, signed flag
// and the decimals of a fixed packed value: the target word (0).
uint8_t* bld_timeout(ScBlk* sc, uint8_t type, uint8_t len, uint8_t sign, uint8_t scale);
// INST_LOGOUT with its flag (1: the program ends at once), remembered as
// the context's last END. 1.
int bld_logout(ScBlk* sc, uint8_t flag);
// INST_BR_COND with code 1 and target word 0 (the caller patches it): the
// instruction.
uint8_t* bld_br_cond(ScBlk* sc);

// INST_INVOC: process type, application and process name (3 and 30
// characters), invocation type, chain flag, failure action and the
// module's invocation number, at the statement's T/F level. 1.
int bld_invoc(ScBlk* sc, uint8_t type, const uint8_t* ap_name, uint8_t itype, uint8_t chain, uint8_t fail,
              uint32_t number);
// INST_RUN: the command text in register 1 (its length), option and
// failure action. 1.
int bld_run(ScBlk* sc, uint8_t option, uint8_t fail, uint32_t len);
// INST_CALL: the routine name in register 1 (its length; constant: 1 when
// the statement names it as a constant), the resident flag, the second
// option and the failure action. 1.
int bld_call(ScBlk* sc, uint8_t resident, uint8_t option2, uint8_t fail, uint8_t constant, uint32_t len);

// INST_PASS carrying the 632-byte PASS entry image. 1.
int bld_pass(ScBlk* sc, const uint8_t* pif);
// INST_RCV_FLD: the receiving field (its compiled element) in register 1,
// the required flag, the RECEIVE flag (0: LOCAL) and, for a loop index,
// its loop control area and size (0, 0: none). 1.
int bld_rcv_fld(ScBlk* sc, const uint8_t* celem, uint8_t required, uint8_t receive, uint32_t ctl, uint32_t ctl_len);
// INST_RCV_REC: the receiving record (its file's CFI record) in register
// 1, the required flag and the RECEIVE flag (0: LOCAL). 1.
int bld_rcv_rec(ScBlk* sc, const uint8_t* cfi, uint8_t required, uint8_t receive);

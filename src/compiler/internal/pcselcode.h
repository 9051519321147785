// The selection expression of a query compiled into instructions (the
// selection tree of formats/internal/pbutil.h): every condition an IF test of its left
// field against its right field or constant at the context's T/F level
// (cmpl_cns through bld_if_and_or), and every operator node its left side,
// then a CHK_TF that passes over its right side when the left one decides
// already (an AND when it is false, an OR when it is true), patched to the
// instruction after the right side (short_circuit, patch). The code leaves
// the result as the T/F state of the level: true selects the record.
//
// A condition's operands go through the context's field look-up: the left
// one is (file code, field name), the right one a field when its file code
// is set, else a constant of its text (up to the 22 characters of a
// statement operand; the text " " between double quotes stands for a
// blank value, as a statement writes it).
#pragma once

#include <cstdint>

struct ScBlk;
struct PbCond;
struct PbNode;
struct PbPlan;

// The test of one condition: 1, or 0 with the compiler's error number.
int cmpl_cns(ScBlk* sc, const PbCond& c);
// The code of a selection tree (null: none): 1, or 0 with the error number.
// An operator node other than AND and OR is the system error "bad opcode
// in operator node".
int bld_slct_code(ScBlk* sc, const PbNode* root);

// The read loop of a query's module (bld_est_rng), from the next
// instruction: with a planned key, for the start and then the end of the
// range, a SET of each key segment's field from its condition's constant
// and a BEG AT (END AT) of the key over the segments, cut to the plan's
// prefix, exclusive for GT and LT; without a key, USE CC of the PCF. Then
// BEG READ of the PCF by the key with the hold mode, a GOSUB of the label
// "PROCESS QUERY RECORD" of "0LA" (the compiler makes it the COPY of that
// library, whose CALL hands the record over), END READ and END; the
// routine of the GOSUB follows. A bound whose condition compares with a
// field takes the SET from that field when `fixed` says the field holds
// its value when the loop starts (a field of the process that prepared the
// query), else it is left out (a field of the record read).
// The slots are the module's data-layout numbers of the PCF's file area,
// of the loop's area, of the USE CC position area and of the PCF's record.
struct PbLoopSlots {
  uint32_t file = 0;
  uint32_t loop = 0;
  uint32_t pos = 0;
  uint32_t rec = 0;
  bool (*fixed)(void* arg, const PbCond& c) = nullptr;
  void* fixed_arg = nullptr;
};
// 1, or 0 with the compiler's error number.
int bld_est_rng(ScBlk* sc, const PbPlan* plan, const PbLoopSlots& slots, uint8_t key_no, uint8_t hold);

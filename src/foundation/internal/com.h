// The common area: the one block of session state every module reaches
// through `com`.
//
// Compiled code addresses its fields as operands with area number
// 65000 + byte offset, so the block is a fixed format: 50892 bytes, every
// field at the offset listed in docs/formats/common-area.md, checked below by
// static_assert. Numbers are little-endian (the host's order). Pointer-sized
// fields hold 32-bit handles (foundation/internal/handle.h), never pointers. Bytes
// not named are reserved and zero after com_fill().
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// A text descriptor as stored in fixed layouts: a 16-bit length and a
// handle of the text (see com_text_set / com_text_view).
struct TextDesc {
  uint16_t len;
  uint16_t pad;
  uint32_t text;
};
static_assert(sizeof(TextDesc) == 8);

// One scope level (foundation/internal/scope.h). The jump-buffer bytes are reserved:
// the level's unwinding context lives in a side table.
struct ScopeFrame {
  uint8_t jump_buffer[156];
  uint32_t saved_proc_scope;
  uint32_t saved_frm_scope;
  uint32_t saved_family_scope;
  uint32_t proc_rec;     // handle of the level's process record, 0 = none
  uint32_t reset_first;  // reset list of the level (foundation/internal/ut.h)
  uint32_t reset_last;
};
static_assert(sizeof(ScopeFrame) == 180);

inline constexpr int kScopeFrames = 256;  // levels 0..255; level 1 is the session
inline constexpr int kComWords = 12;      // com_wrd_user .. com_wrd_cancel
inline constexpr int kProcTypes = 19;

struct ComArea {
  uint8_t com_pd_minus_one[8];  // byte 7 is com_pd_neg_sign
  uint8_t r8[1];
  uint8_t com_pd_zero[8];
  uint8_t r17[1];
  uint8_t com_pd_one[8];  // byte 25 of the block is com_pd_pos_sign
  uint8_t r26[1];
  uint8_t com_pd_two[8];
  uint8_t r35[1];
  uint8_t com_pd_ten[8];
  uint8_t r44[1];
  uint8_t com_pd_day_th[8];
  uint8_t r53[7];
  uint8_t com_bin_minus_one[16];  // 1-byte at +0, 16-bit at +4, 32-bit at +12
  uint8_t r76[4];
  uint8_t com_bin_zero[16];
  uint8_t r96[4];
  uint8_t com_bin_one[16];
  uint8_t r116[4];
  uint8_t com_bin_two[16];
  uint8_t r136[4];
  uint8_t com_bin_ten[16];
  uint8_t com_log_true;
  uint8_t com_log_false;
  uint8_t com_blanks[256];
  uint8_t com_user_id[3];
  uint8_t r417[3];
  uint32_t com_fek_phrase;  // handle
  uint32_t com_pow10[10];
  uint32_t com_gbl_scope;
  uint32_t com_proc_scope;
  uint32_t r472;
  uint32_t com_frm_scope;
  uint32_t com_scope_lvl;
  uint32_t com_ep_scope;
  uint32_t com_family_scope;
  uint8_t com_detached;
  uint8_t r493[3];
  ScopeFrame com_scope_stk[kScopeFrames];
  uint32_t com_mark_stat;
  uint8_t com_trace;
  uint8_t r46581[3];
  TextDesc com_aux_path;
  TextDesc com_data_path;
  TextDesc r46600;
  TextDesc com_trm_id;
  uint32_t com_dusr;  // handle of the session's USER record
  uint8_t com_keymap[10];
  uint8_t com_keymap_user[3];
  uint8_t r46633[3];
  uint32_t com_dap_arb;  // handle
  uint32_t com_rpt_arb;  // handle of the session's report file (rm_init)
  uint32_t com_rpt_no;   // number the next report receives
  uint8_t r46648[4];
  uint8_t com_pd_i32_min[8];
  uint8_t com_pd_i32_max[8];
  uint8_t r46668[8];
  uint8_t com_end_parag;
  uint8_t com_hard_blank;
  uint8_t com_db[3];
  uint8_t com_ap[3];
  uint8_t com_ver[2];
  uint8_t r46686[2];
  uint8_t com_time[8];
  uint8_t com_wrd_user[30];
  uint8_t com_wrd_appl[30];
  uint8_t com_wrd_db[30];
  uint8_t com_wrd_menu_entry[30];
  uint8_t com_wrd_data_entry[30];
  uint8_t com_wrd_auto_rdnxt[30];
  uint8_t com_wrd_exact_key[30];
  uint8_t com_wrd_mode[30];
  uint8_t com_wrd_more[30];
  uint8_t com_wrd_warning[30];
  uint8_t com_wrd_error[30];
  uint8_t com_wrd_cancel[30];
  uint16_t com_len_more;
  uint16_t com_len_warning;
  uint16_t com_len_error;
  uint16_t com_len_cancel;
  TextDesc com_proc_type_nam[kProcTypes];
  uint8_t com_proc_type_buf[kProcTypes][30];
  uint8_t com_date_msk[60];
  uint8_t com_date_msk_alt[60];
  uint8_t r47906[2];
  uint8_t com_lang[3];
  uint8_t com_yes_no[4];
  uint8_t com_cmp_ops[20];
  uint8_t com_wrd_and[3];
  uint8_t com_wrd_or[3];
  uint8_t com_wrd_dr[2];
  uint8_t com_wrd_cr[2];
  uint8_t com_cur_sym[3];
  uint16_t com_cur_sym_len;
  uint8_t com_cur_opt;
  uint8_t com_dec_sep;
  uint8_t com_thou_sep;
  uint8_t com_date_parts[16];
  uint8_t com_wrd_ddd[3];
  uint8_t com_ampm[4];
  uint16_t com_day_len[8];
  uint16_t com_mon_len[13];
  uint8_t com_day_abbr[8][3];
  uint8_t com_day_nam[8][10];
  uint8_t com_mon_abbr[13][3];
  uint8_t com_mon_nam[13][10];
  uint8_t com_user_ok;
  uint8_t com_maint;
  uint8_t com_no_db_traps;
  uint8_t r48294[164];
  uint8_t com_chr_class[256];
  uint8_t r48714[22];
  // Terminal attachment block (76 bytes from 48736), written by the screen
  // subsystem; the screen sizes below are fields of it.
  uint8_t com_trm[34];
  uint8_t com_trm_type[10];
  uint32_t com_scr_rows;
  uint32_t com_scr_cols;
  uint8_t r48788[8];
  uint32_t com_scr_max_rows;
  uint32_t com_scr_max_cols;
  uint32_t com_act_rows;
  uint32_t com_act_cols;
  uint32_t com_stat_srf;
  uint32_t com_cur_srf;
  uint32_t com_cur_wnd;
  uint32_t com_conn;
  int32_t com_sock_fd;
  uint16_t com_argc;
  uint8_t r48834[2];
  uint32_t com_argv;  // handle
  uint8_t com_keaterm;
  uint8_t com_pan_bits;
  uint8_t r48842[6];
  uint32_t com_audit;
  uint32_t com_dir_em;
  uint32_t com_dir_img;
  uint8_t r48860[2000];
  uint32_t com_tb_pcb;
  uint32_t com_usage_log;
  uint32_t com_pend_warn;
  uint8_t com_acl_on;
  uint8_t com_acl_flags[3];
  uint32_t com_acl_timeout;
  int16_t com_acl_timeout_key;
  uint8_t r50882[2];
  uint32_t com_unwind_label;
  uint8_t com_acl_abort;
  uint8_t com_gui_front;
  uint8_t r50890[2];
};

inline constexpr size_t kComSize = 50892;
static_assert(sizeof(ComArea) == kComSize);
static_assert(offsetof(ComArea, com_pd_zero) == 9);
static_assert(offsetof(ComArea, com_pd_one) == 18);
static_assert(offsetof(ComArea, com_pd_day_th) == 45);
static_assert(offsetof(ComArea, com_bin_minus_one) == 60);
static_assert(offsetof(ComArea, com_bin_ten) == 140);
static_assert(offsetof(ComArea, com_log_true) == 156);
static_assert(offsetof(ComArea, com_blanks) == 158);
static_assert(offsetof(ComArea, com_user_id) == 414);
static_assert(offsetof(ComArea, com_fek_phrase) == 420);
static_assert(offsetof(ComArea, com_pow10) == 424);
static_assert(offsetof(ComArea, com_gbl_scope) == 464);
static_assert(offsetof(ComArea, com_family_scope) == 488);
static_assert(offsetof(ComArea, com_detached) == 492);
static_assert(offsetof(ComArea, com_scope_stk) == 496);
static_assert(offsetof(ComArea, com_mark_stat) == 46576);
static_assert(offsetof(ComArea, com_aux_path) == 46584);
static_assert(offsetof(ComArea, com_trm_id) == 46608);
static_assert(offsetof(ComArea, com_keymap) == 46620);
static_assert(offsetof(ComArea, com_dap_arb) == 46636);
static_assert(offsetof(ComArea, com_rpt_arb) == 46640);
static_assert(offsetof(ComArea, com_rpt_no) == 46644);
static_assert(offsetof(ComArea, com_pd_i32_min) == 46652);
static_assert(offsetof(ComArea, com_end_parag) == 46676);
static_assert(offsetof(ComArea, com_db) == 46678);
static_assert(offsetof(ComArea, com_time) == 46688);
static_assert(offsetof(ComArea, com_wrd_user) == 46696);
static_assert(offsetof(ComArea, com_len_more) == 47056);
static_assert(offsetof(ComArea, com_proc_type_nam) == 47064);
static_assert(offsetof(ComArea, com_proc_type_buf) == 47216);
static_assert(offsetof(ComArea, com_date_msk) == 47786);
static_assert(offsetof(ComArea, com_lang) == 47908);
static_assert(offsetof(ComArea, com_cur_sym) == 47945);
static_assert(offsetof(ComArea, com_cur_sym_len) == 47948);
static_assert(offsetof(ComArea, com_date_parts) == 47953);
static_assert(offsetof(ComArea, com_day_len) == 47976);
static_assert(offsetof(ComArea, com_day_abbr) == 48018);
static_assert(offsetof(ComArea, com_mon_nam) == 48161);
static_assert(offsetof(ComArea, com_user_ok) == 48291);
static_assert(offsetof(ComArea, com_chr_class) == 48458);
static_assert(offsetof(ComArea, com_trm) == 48736);
static_assert(offsetof(ComArea, com_trm_type) == 48770);
static_assert(offsetof(ComArea, com_scr_rows) == 48780);
static_assert(offsetof(ComArea, com_act_cols) == 48808);
static_assert(offsetof(ComArea, com_stat_srf) == 48812);
static_assert(offsetof(ComArea, com_conn) == 48824);
static_assert(offsetof(ComArea, com_argc) == 48832);
static_assert(offsetof(ComArea, com_argv) == 48836);
static_assert(offsetof(ComArea, com_keaterm) == 48840);
static_assert(offsetof(ComArea, com_audit) == 48848);
static_assert(offsetof(ComArea, com_tb_pcb) == 50860);
static_assert(offsetof(ComArea, com_acl_on) == 50872);
static_assert(offsetof(ComArea, com_acl_timeout_key) == 50880);
static_assert(offsetof(ComArea, com_unwind_label) == 50884);
static_assert(offsetof(ComArea, com_gui_front) == 50889);

// The session's block and the pointer every module uses.
extern ComArea com_area;
extern ComArea* const com;
// The debug-control word (kept outside the block).
extern uint32_t com_dbg_ctl_bits;

// Byte view of the block, for code that addresses it by offset.
inline uint8_t* com_bytes() { return reinterpret_cast<uint8_t*>(&com_area); }

// Clears the whole block and fills the constants of start-up. Reads
// KIVO_PD_SIGNS and KIVO_END_PARAGRAPH from the environment.
void com_fill();

// Text descriptors: the text itself stays owned by its writer; the
// descriptor holds its length and a handle. The view is empty for an empty
// descriptor.
void com_text_set(TextDesc& d, const char* text, size_t len);
std::string_view com_text_view(const TextDesc& d);
// The same without a fault: empty when the handle names no text (a log
// line that is written whatever state the session is in).
std::string_view com_text_try_view(const TextDesc& d);
// Counts the text table's fresh starts (com_fill): a descriptor kept
// outside the common area belongs to the table of the count it was set
// under.
uint32_t com_text_epoch();

// Writes the system files of a data directory from a readable description,
// through the file manager (so through whatever driver serves each file).
//
// Description, one statement a line ('#' starts a comment):
//   file NAME                 an administration file (application "0SA")
//   file NAME AP VER          a design file of application AP version VER
//   rec ITEM...               one record of the current file
//   messages SOURCE VER       the MESSAGE file of "0LA" version VER, one
//                             record per message of the message source
//                             text SOURCE (a path relative to the
//                             description's directory)
// A record starts all blanks; each ITEM is OFFSET=VALUE with VALUE one of
//   text or "text"            the bytes of the text
//   u8:N  u16:N  u32:N        a little-endian number (decimal or 0x hex)
//   zero:LEN                  LEN zero bytes
// and the item len=N cuts a record of a variable-length file to N bytes.
//
// In a keyboard definition file (DFLTMAP, KEYMAP) one key a line:
//   key TERMS[:USER] NAME CODE BYTES
//       the logical key CODE typed as BYTES (1 to 24 decimal bytes between
//       commas) in keymap NAME of each terminal type of TERMS (between
//       commas, each up to 10 characters) and of USER (blank when left
//       out); the keys of one terminal, user and name fill records ten at a
//       time, numbered from 1 in the order met
//
// Named forms of the design records: each builds a whole record from its
// words and writes it to its design file (APPL of "0SA"; the others of
// application AP version VER), which stays the current file for rec lines.
// Fields not named keep the form's start; OFFSET=VALUE items as in rec
// follow the named ones. Values: TEXT blank-filled to the field, N a number,
// D,H a stamp (two u32: day, hundredths).
//   appl AP VER [desc=TEXT] [keep=6 CHARS] [stamp=D,H]
//       starts as a system application's record (stamp now, copied to 304)
//   param AP VER [title=TEXT] [lang=XXX]
//       zeros; blank title (0), language (35) and 169-193
//   process AP VER TYPE NAME [desc=] [save=C] [retain=N] [stamp=D,H]
//       [modified=D,H] [secr=S1,S2,S3,S4] [rights=CCC] [share=C]
//       [pcf=AP:FILE] [key=FIELD] [map=FIELD] [mode=C] [heading=] [title=]
//       [pgh=C] [colh=C] (standard page and column headings, 380 and 381)
//       TYPE a process type number or name (MENU, INPUT, ... SUBR ...);
//       zeros; blank text fields (39, 90-105, 111-121, 133, 155, 179-245,
//       246, 308, 368); rights (106-108) "111"
//   filedef AP VER NAME [kind=N] [org=N] [title=] [recproc=] [rlen=N]
//       [number=N] [number2=N] [compiled=D,H] [struct=D,H] [keys=N]
//       blanks, 98-299 zeros, kind 1, organisation 3 (indexed)
//   element AP VER NAME [file=] [seq=N] [number=N] [work=C] [kind=N]
//       [offset=N] [len=N] [occ=N] [id=A,B] [changed=D,H] [compiled=D,H]
//       [label=] [keytype=N] [keyno=N] [type=N] [init=] [null=] [mask=]
//       [dmask=] [digits=N] [decimals=N] [tokname=] [toklen=N]
//       [translate=C]
//       blanks; zero numbers; byte 4 "0", kind 1, 1 occurrence, key type
//       255, range kinds 255, type 1 (ALPHA); without id= the identity
//       stamp is made from the file name, name and sequence; translate=1
//       marks a text translated into a handle's language (a compiled
//       element takes it from its FIELD record)
//   compile AP VER
//       the filedef and element lines of AP VER after it design what
//       DD_CMPL compiles (the compiled forms below)
//   domain AP VER NAME [class=C] [label=] [compiled=D,H] [len=N] [type=N]
//       [eff=N] [norange=C] [storage=N] [mask=] [dmask=] [head1=] [head2=]
//       [baseap=] [base=] [rng1kind=N] [rng2kind=N] [rng1=] [rng2=] [init=]
//       [null=] [dspl=N] [subtype=N] [align=N] [lower=C] [pad=C] [wrap=C]
//       [sign=C] [numxlate=C]
//       one 584-byte DOMAIN record (dictionary/internal/ddomain.h): blanks, not
//       compiled (stamp all ones), length, types, storage code, display
//       byte, subtype and justification 0, range kinds 255
//   field AP VER NAME [number=N] [work=C] [kind=N] [domain=] [occ=N]
//       [file=] [seq=N] [id=A,B] [compiled=D,H] [label=] [head1=] [head2=]
//       [row=N] [col=N] [rng1kind=N] [rng2kind=N] [rng1=] [rng2=] [init=]
//       [class=C] [xlate=C] [validate=C]
//       one 604-byte FIELD record (dictionary/internal/dfield.h): blanks, zero
//       numbers, byte 4 "0", kind 1, not compiled, range kinds 255; the
//       identity stamp as for element
//   stmt AP VER TYPE NAME [ftype=N] [frame=N] [image=N] [slot=N] [child=N]
//       ep=E [seq=N] [tf=TFTF] VERB OPERAND...
//       one 152-byte STMT record: owner (process type and name, frame
//       type and number, image, slot, child), event point E (a number, or
//       one character such as R), sequence (default: the last statement's
//       + 1 for the same owner and event point, else 1), T/F columns. VERB
//       is spelt as the statement editor spells it, case included (lower
//       case: the older file statements); a verb with a blank is quoted
//       ("END LOOP"). The operands follow in the order the editor shows
//       them, left to right (a field: application, name, occurrence; a
//       blank one as ""); trailing blank operands may be left out. The line
//       goes through the statement parser (formats/internal/se_parse.h).
//   widget AP VER KIND PTYPE NAME [ftype=N] [frame=N] [image=N] [slot=N]
//       [child=N] [row=N] [col=N] [seq=N] [rows=N] [cols=N] [name=]
//       [reskind=N] [resap=] [resname=] [wtype=N] [text=] [label=] [tab=N]
//       [shortcut=C] [style=C] [restype=N]
//       one 736-byte WIDGET record: widget KIND of the owner process
//       (PTYPE 0 for the named master widgets such as "DEFAULT AUTOMENU");
//       the rest a master widget's defaults (positions and sizes 32767,
//       blank texts); style a number or one character ("Z")
//   resource AP VER NAME [slot=N] [type=N] [w68=N] [w72=N] [stamp=D,H]
//       [data=TEXT] [size=N] [dlen=N]
//       one RESOURCE record of a named resource, as long as its data (from
//       188): key -1, 255, NAME, 255, zeros; slot (the resource kind) at
//       64; size=N makes the data N bytes (the text repeated); dlen= states
//       another data length at 66 than the data's own
//   chr AP VER PTYPE NAME [ftype=N] [frame=N] [image=N] [row=N] [col=N]
//       [rows=N] [cols=N] [attr=FLAGS] [colour=N] [box=C]
//       one 64-byte CHR record (a characteristic): one row and column by
//       default; the four attribute flags at 56 (e.g. attr=" 1  "), the
//       colour at 60, "1" at 61 (box=1) makes it a widget
//   child AP VER PTYPE NAME CTYPE CNAME [ftype=N] [frame=N] [image=N]
//       [slot=N] [no=N] [cap=AP] [surface=] [depth=N] [invoc=N]
//       [cancel=N] [chain=N] [submit=N] [fldap=] [fld=] [nobutton=C]
//       one 188-byte CHILD record: the child process CTYPE CNAME (of
//       application AP unless cap= names another) of the owner PTYPE NAME;
//       frame 1 of type 1, frame level (image 0), slot 0, child number 1
//       by default; the numbers at 78-86 zero, the switches 87 "0" and
//       114 "00", the rest blank
//   wprop AP VER KIND PTYPE NAME [ftype=N] [frame=N] [image=N] [slot=N]
//       [child=N] [row=N] [col=N] [seq=N] prop=PROPERTY value=VALUE
//       one 406-byte record of the property file ATRIBUTE of application
//       AP version VER: a property of the widget that a widget line with
//       the same words names (kind "WIDGET", object name the widget
//       record's 64-byte key, blank-filled to 128), PROPERTY up to 14
//       characters, VALUE up to 256; e.g. a table widget's source:
//       prop="D SRC AP" value=0XY, prop="D SRC NAME" value="ORDER LIST"
// Compiled forms (after a compile line of their application version): a
// filedef line writes the file's RECORD record (its name, kind,
// organisation, title, record process, class bytes and raw items below
// 98); an element line a FIELD record (of its file, or a work field with
// work=1) and, unless domain= or tokname= names the domain it takes (or
// last= the last field of a group header, kind=2, base= the base element
// of a substring or synonym, kinds 4 and 5: the same name at 28), a
// DOMAIN record of its own name made from its type words (type, len, mask,
// digits: integer digits, decimals, dmask, null; a BINARY or PACKED
// without mask= gets the nines of its digits and decimals, or those its
// length holds). Raw items below 300 go into the FIELD record, the range
// and display items (516 to 577, 580) into the made domain. keyno=0 makes
// the primary key, keyno=N alternate key N; init= is the field's initial
// value. At the end every designed file and each version's work fields
// are compiled in progress mode (mkcmpl.h), misaligned layouts allowed: a
// message of severity 2 or more refuses the line that designed its file
// or field, and so does a word stating a value the compile computes
// (offset, len, type, digits, decimals, number, number2, rlen, keys, raw
// items at computed offsets) when the compile gave another. A stated file
// number or second number is kept (unless another file or element holds
// it); a stated work-field number is given by compiling that
// field alone with the lower numbers of its group held. struct= and
// compiled= are the compile's and refused. The INITIAL records are the
// compile's. A directory entry (a rec line of SYSDIR) of a compiled file
// that leaves out the structure date (568 to 575 blank) gets the date the
// compile gave, so the data file opens against the compiled dictionary.
//
// A system application's dictionary (IS_ZUV_AP, foundation/internal/appid.h: "0AD",
// "0LA", "0SA" ...) is the compiler's alone: its filedef and element lines
// are refused unless a compile line of the same application and version
// comes before them. Only a fixture below the dictionary writes such
// records by hand, as rec lines of FILE and ELEMENT.
//
// A process line without modified= gets a modification stamp made from its
// statements in the description (the day of its stamp, a time of day from
// the statements' bytes), so that a saved module of it is built anew after
// a statement was edited. A stmt line names a process that a process line
// of the description defines or that the data directory holds already.
//
// The whole description is read and checked before anything is written:
// every bad line is reported with its line number, and a description with
// a bad line writes nothing. Numbers are range-checked; the description
// and a message source are read up to kMkdataMaxBytes.
//
// A description need not write the directory entries and dictionary
// descriptions of an application's PROCESS, STMT, ELEMENT, FILE and
// INITIAL design files: the tool writes them (`entries` below). Those of
// its other design files (FRAME, IMAGE ...) and the directory entries of
// a database's data files are written by rec lines.
//
// Files are created when missing and records added; an existing record
// (same key) is replaced. At the end every data file written that has no
// structure file gets one when the dictionary (the FILE and ELEMENT design records
// of its application) describes it, and so does every design file of the
// installation's own applications (0SA, 0LA, 0AD) that the dictionary of
// "0AD" describes, dated by its FILE record as the bootstrap dates it.
#pragma once

#include <cstddef>
#include <string>

// A description and a message source are read up to this many bytes; a
// longer one is refused.
inline constexpr size_t kMkdataMaxBytes = 16u << 20;

// 1 when every statement was applied; 0 with the errors in err, one a
// line, each "line N: reason", in the order of the lines.
// base_dir: the directory that relative message source paths start from.
// entries: the directory entries (SYSDIR) and dictionary descriptions
// (FILE of "0AD" 00) of the design files an application needs are written
// first: PROCESS and STMT of each application and version with a process
// line; ELEMENT, FILE and INITIAL of each one whose ELEMENT, FILE or
// INITIAL design file the description writes (element, filedef, or rec
// lines after "file INITIAL AP VER"), except the installation's own
// applications 0SA, 0LA and 0AD. A line of the description with the same
// key replaces them.
int mkdata_load_text(const std::string& text, std::string* err, const std::string& base_dir = ".",
                     bool entries = false);
int mkdata_load_file(const char* path, std::string* err, bool entries = false);

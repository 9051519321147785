// What the report layer's session tests share.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/child.h"
#include "support/datadir.h"
#include "support/session.h"
#include "support/tempdir.h"

// The path of a file of tests/data: a fixture's description or golden.
inline std::string golden(const std::string& name) { return std::string(KIVO_SOURCE_DIR "/tests/data/") + name; }

// The shipped print script, installed in the data directory `dir` where
// the print manager's hand-over finds it.
inline void install_kivo_print(const std::string& dir) {
  write_file(dir + "/kivo_print", read_file(KIVO_SOURCE_DIR "/tools/scripts/kivo_print"));
  chmod((dir + "/kivo_print").c_str(), 0700);
}

// run.sh of the data directory `dir`, for a tmux pane: kivo started with
// `args` as a user starts it there (its standard error in err.txt, the
// print script's log in script.log), its exit status then written to
// status.txt.
inline void write_tmux_run(const std::string& dir, const std::string& args) {
  std::ofstream(dir + "/run.sh") << "cd '" << dir << "'\n"
                                 << "env ZIVUVARO='" << dir << "' HOME='" << dir << "' KIVO_SCRIPT_LOG='" << dir
                                 << "/script.log' LC_ALL=C.UTF-8 '" << kivo_bin() << "' " << args << " 2> err.txt\n"
                                 << "echo $? > status.tmp; mv status.tmp status.txt\n";
}

// The description of an OUTPUT process of "PVX" 01 named `name` (its
// process line's further words `attrs`): event point 1 sets the print
// settings `settings` (a 0LA field's name and the value it gets) by their
// names, then runs `stmts`.
inline std::string output_process_text(const std::string& name, const std::string& attrs,
                                       const std::vector<std::pair<std::string, std::string>>& settings,
                                       const std::vector<std::string>& stmts = {}) {
  const std::string head = "stmt PVX 01 OUTPUT \"" + name + "\" ep=1 ";
  std::string text = "process PVX 01 OUTPUT \"" + name + "\" " + attrs + "\n";
  for (const auto& [field, value] : settings) text += head + "SET 0LA \"" + field + "\" \"\" \"\" " + value + "\n";
  for (const std::string& stmt : stmts) text += head + stmt + "\n";
  return text + head + "END\n";
}

// PV PDFIMAGE (tests/data/pdfimage-run.txt) with the print format "PDF"
// and `settings`, reading the order 0002.
inline std::string pdfimage_process_text(std::vector<std::pair<std::string, std::string>> settings) {
  settings.insert(settings.begin(), {"PRINT FORMAT", "PDF"});
  return output_process_text("PV PDFIMAGE", "desc=\"Orders report as a PDF\" save=0 stamp=9000,183", settings,
                             {"OPEN PVX PVORD N 0 N", "SET PVX PV-KEY \"\" \"\" 0002", "READ PVX PVORD 1 0 PV-KEY"});
}

// Loads a description (text) into the session after its fixtures: "" when
// written, else what kivo-mkdata said.
inline std::string load_description(Session& s, const std::string& text) {
  const std::string path = s.dir.file("process-run.txt");
  write_file(path, text);
  return load_data_dir(s.dir.path(), path);
}

// A PDF's page (from 1) rendered by pdftoppm in gray at 50 dots an inch:
// the number of dark pixels (below 128) in each band, given as its upper
// and lower edge in points from the top of the page; empty when the page
// could not be rendered.
inline std::vector<int> pdf_page_dark_pixels(const std::string& pdf, int page,
                                             const std::vector<std::pair<double, double>>& bands) {
  TempDir dir;
  const std::string n = std::to_string(page);
  if (run_child({"/usr/bin/pdftoppm", "-gray", "-r", "50", "-f", n, "-l", n, "-singlefile", pdf, dir.file("gray")})
          .status != 0)
    return {};
  const std::string pgm = read_file(dir.file("gray.pgm"));
  // P5 header: width, height, 255; then one byte a pixel.
  int width = 0, height = 0, maxval = 0, consumed = 0;
  if (std::sscanf(pgm.c_str(), "P5 %d %d %d%n", &width, &height, &maxval, &consumed) != 3) return {};
  const std::string pixels = pgm.substr(size_t(consumed) + 1);
  if (pixels.size() != size_t(width) * size_t(height)) return {};
  std::vector<int> dark;
  for (const auto& [top_pt, bottom_pt] : bands) {
    int n = 0;
    for (int y = int(top_pt * 50 / 72); y < int(bottom_pt * 50 / 72) && y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (static_cast<unsigned char>(pixels[size_t(y) * size_t(width) + size_t(x)]) < 128) ++n;
    dark.push_back(n);
  }
  return dark;
}

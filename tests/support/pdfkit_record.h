// A recording PDF kit for tests (pdfkit_record.cpp): forwards every call
// to the libharu kit and records it as one line, "name(arguments) =
// result", numbers with three decimals. A test may set the measures it
// answers (stringwidth, and get_value by key) in place of the kit's.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "report/pdfkit.h"

class RecordingPdfKit final : public PdfKit {
 public:
  explicit RecordingPdfKit(std::unique_ptr<PdfKit> inner);

  const std::vector<std::string>& calls() const { return calls_; }
  // The recorded calls whose line begins with `name(`.
  std::vector<std::string> calls_of(const std::string& name) const;
  void clear() { calls_.clear(); }
  // Every stringwidth answers `width` from now on.
  void answer_stringwidth(double width) { width_ = width, width_set_ = true; }
  // stringwidth2 of exactly `text` answers `width` from now on (before
  // answer_stringwidth).
  void answer_stringwidth_of(const std::string& text, double width) { text_widths_[text] = width; }
  // get_value of `key` answers `value` from now on.
  void answer_value(const std::string& key, double value) { values_[key] = value; }

  int set_parameter(const char* key, const char* value) override;
  int set_value(const char* key, double value) override;
  double get_value(const char* key, double modifier) override;
  int begin_document(PdfWriter writer, void* opaque) override;
  int set_info(const char* key, const char* value) override;
  int close() override;
  int begin_page(double width, double height) override;
  int end_page() override;
  int findfont(const char* name, const char* encoding, int embed) override;
  int setfont(int font, double size) override;
  int set_text_pos(double x, double y) override;
  int show(const char* text) override;
  int show2(const char* text, size_t len) override;
  int show_xy(const char* text, double x, double y) override;
  int continue_text(const char* text) override;
  double stringwidth(const char* text, int font, double size) override;
  double stringwidth2(const char* text, size_t len, int font, double size) override;
  int save() override;
  int restore() override;
  int setcolor(const char* kind, double r, double g, double b) override;
  int setlinewidth(double width) override;
  int setlinecap(int cap) override;
  int setdash(double dash, double gap) override;
  int setdashpattern(const double* lengths, size_t count, double phase) override;
  int moveto(double x, double y) override;
  int lineto(double x, double y) override;
  int rect(double x, double y, double width, double height) override;
  int stroke() override;
  int fill() override;
  int clip() override;
  int translate(double tx, double ty) override;
  int rotate(double degrees) override;
  int open_image_file(const char* type, const char* path) override;
  int fit_image(int image, double x, double y, const PdfFitBox& box) override;
  int create_action_uri(const char* url) override;
  int create_link(double left, double bottom, double right, double top, int action) override;
  PdfKitError take_error() override;
  size_t dash_values_dropped() const override { return inner_->dash_values_dropped(); }

 private:
  template <typename R>
  R rec(const std::string& call, R result);

  std::unique_ptr<PdfKit> inner_;
  std::vector<std::string> calls_;
  double width_ = 0;
  bool width_set_ = false;
  std::map<std::string, double> values_;
  std::map<std::string, double> text_widths_;
};

// The recording PDF kit (pdfkit_record.h).
#include "pdfkit_record.h"

#include <cstdio>
#include <cstring>

namespace {

// Wraps another PDF kit and writes down the calls made on it. Each override builds a line from its
// arguments with num and str, lets inner_ do the work, and hands both to rec, which appends the
// line with the result and passes the result back. The measuring calls may swap in an answer set
// by the test before rec sees it, so both the log and the caller get the swapped value. Since the
// inner call is an argument of rec, it has finished before its line is added, and lines stand in
// call order.
std::string num(double v) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  return buf;
}
// A null pointer gives the bare word null, while the text "null" comes out in quotes, so a log
// line tells the two apart.
std::string str(const char* s) { return s != nullptr ? std::string("\"") + s + "\"" : "null"; }
// Takes exactly len bytes, so the text needs no terminator and may hold zero bytes.
std::string str(const char* s, size_t len) { return s != nullptr ? "\"" + std::string(s, len) + "\"" : "null"; }
// The two overloads let rec pick the format by the result's type: an int 1 is logged as "1", a
// double 1 as "1.000".
std::string res(int v) { return std::to_string(v); }
std::string res(double v) { return num(v); }

}  // namespace

// Takes ownership of the inner kit. It must not be null, as the overrides call through it
// unchecked.
RecordingPdfKit::RecordingPdfKit(std::unique_ptr<PdfKit> inner) : inner_(std::move(inner)) {}

// The parenthesis is part of the compared prefix, hence the size plus one: "show" finds "show("
// but neither "show2(" nor "show_xy(". The result holds copies, which stay valid after clear().
std::vector<std::string> RecordingPdfKit::calls_of(const std::string& name) const {
  std::vector<std::string> out;
  for (const std::string& c : calls_)
    if (c.compare(0, name.size() + 1, name + "(") == 0) out.push_back(c);
  return out;
}

template <typename R>
R RecordingPdfKit::rec(const std::string& call, R result) {
  // For example, setlinewidth(0.5) answered with 1 adds "setlinewidth(0.500) = 1".
  calls_.push_back(call + " = " + res(result));
  return result;
}

int RecordingPdfKit::set_parameter(const char* key, const char* value) {
  return rec("set_parameter(" + str(key) + ", " + str(value) + ")", inner_->set_parameter(key, value));
}
int RecordingPdfKit::set_value(const char* key, double value) {
  return rec("set_value(" + str(key) + ", " + num(value) + ")", inner_->set_value(key, value));
}
double RecordingPdfKit::get_value(const char* key, double modifier) {
  // The inner kit is asked even when the test has set an answer, so it sees the same calls either
  // way.
  double v = inner_->get_value(key, modifier);
  // A null key skips the lookup, because a std::string cannot be built from a null pointer. The
  // modifier plays no part in choosing a set answer.
  auto it = key != nullptr ? values_.find(key) : values_.end();
  if (it != values_.end()) v = it->second;
  return rec("get_value(" + str(key) + ", " + num(modifier) + ")", v);
}
int RecordingPdfKit::begin_document(PdfWriter writer, void* opaque) {
  // The writer and its opaque pointer are passed on but not logged, so the line carries only the
  // result.
  return rec(std::string("begin_document()"), inner_->begin_document(writer, opaque));
}
int RecordingPdfKit::set_info(const char* key, const char* value) {
  return rec("set_info(" + str(key) + ", " + str(value) + ")", inner_->set_info(key, value));
}
int RecordingPdfKit::close() { return rec(std::string("close()"), inner_->close()); }
int RecordingPdfKit::begin_page(double width, double height) {
  return rec("begin_page(" + num(width) + ", " + num(height) + ")", inner_->begin_page(width, height));
}
int RecordingPdfKit::end_page() { return rec(std::string("end_page()"), inner_->end_page()); }
int RecordingPdfKit::findfont(const char* name, const char* encoding, int embed) {
  // The result at the end of this line is the font number that later setfont and stringwidth lines
  // show, which lets a test tie them together.
  return rec("findfont(" + str(name) + ", " + str(encoding) + ", " + std::to_string(embed) + ")",
             inner_->findfont(name, encoding, embed));
}
int RecordingPdfKit::setfont(int font, double size) {
  return rec("setfont(" + std::to_string(font) + ", " + num(size) + ")", inner_->setfont(font, size));
}
int RecordingPdfKit::set_text_pos(double x, double y) {
  return rec("set_text_pos(" + num(x) + ", " + num(y) + ")", inner_->set_text_pos(x, y));
}
int RecordingPdfKit::show(const char* text) { return rec("show(" + str(text) + ")", inner_->show(text)); }
int RecordingPdfKit::show2(const char* text, size_t len) {
  // The length is written after the text as well, so an expected line has to match both.
  return rec("show2(" + str(text, len) + ", " + std::to_string(len) + ")", inner_->show2(text, len));
}
int RecordingPdfKit::show_xy(const char* text, double x, double y) {
  return rec("show_xy(" + str(text) + ", " + num(x) + ", " + num(y) + ")", inner_->show_xy(text, x, y));
}
int RecordingPdfKit::continue_text(const char* text) {
  return rec("continue_text(" + str(text) + ")", inner_->continue_text(text));
}
double RecordingPdfKit::stringwidth(const char* text, int font, double size) {
  double w = inner_->stringwidth(text, font, size);
  // width_set_ decides, not the width itself, so a set answer of 0 counts. Answers set for one
  // text are not looked up here, only in stringwidth2.
  return rec("stringwidth(" + str(text) + ", " + std::to_string(font) + ", " + num(size) + ")", width_set_ ? width_ : w);
}
double RecordingPdfKit::stringwidth2(const char* text, size_t len, int font, double size) {
  double w = inner_->stringwidth2(text, len, font, size);
  // The key is just the first len bytes: "Total: 5" with length 5 looks up "Total". A null text is
  // looked up as the empty string.
  const auto named = text_widths_.find(std::string(text != nullptr ? text : "", text != nullptr ? len : 0));
  // The answer for this very text comes first, then the general one, then the inner kit's own
  // measure.
  if (named != text_widths_.end()) w = named->second;
  else if (width_set_) w = width_;
  return rec("stringwidth2(" + str(text, len) + ", " + std::to_string(len) + ", " + std::to_string(font) + ", " +
                 num(size) + ")",
             w);
}
int RecordingPdfKit::save() { return rec(std::string("save()"), inner_->save()); }
int RecordingPdfKit::restore() { return rec(std::string("restore()"), inner_->restore()); }
int RecordingPdfKit::setcolor(const char* kind, double r, double g, double b) {
  return rec("setcolor(" + str(kind) + ", " + num(r) + ", " + num(g) + ", " + num(b) + ")",
             inner_->setcolor(kind, r, g, b));
}
int RecordingPdfKit::setlinewidth(double width) {
  return rec("setlinewidth(" + num(width) + ")", inner_->setlinewidth(width));
}
int RecordingPdfKit::setlinecap(int cap) {
  return rec("setlinecap(" + std::to_string(cap) + ")", inner_->setlinecap(cap));
}
int RecordingPdfKit::setdash(double dash, double gap) {
  return rec("setdash(" + num(dash) + ", " + num(gap) + ")", inner_->setdash(dash, gap));
}
int RecordingPdfKit::setdashpattern(const double* lengths, size_t count, double phase) {
  std::string a;
  // Lengths are parted by single blanks: 3 and 1.5 with phase 0 give "setdashpattern({3.000
  // 1.500}, 0.000)". With count 0 the braces stay empty and lengths is not read here.
  for (size_t i = 0; i < count; ++i) a += (i ? " " : "") + num(lengths[i]);
  return rec("setdashpattern({" + a + "}, " + num(phase) + ")", inner_->setdashpattern(lengths, count, phase));
}
int RecordingPdfKit::moveto(double x, double y) {
  return rec("moveto(" + num(x) + ", " + num(y) + ")", inner_->moveto(x, y));
}
int RecordingPdfKit::lineto(double x, double y) {
  return rec("lineto(" + num(x) + ", " + num(y) + ")", inner_->lineto(x, y));
}
int RecordingPdfKit::rect(double x, double y, double width, double height) {
  return rec("rect(" + num(x) + ", " + num(y) + ", " + num(width) + ", " + num(height) + ")",
             inner_->rect(x, y, width, height));
}
int RecordingPdfKit::stroke() { return rec(std::string("stroke()"), inner_->stroke()); }
int RecordingPdfKit::fill() { return rec(std::string("fill()"), inner_->fill()); }
int RecordingPdfKit::clip() { return rec(std::string("clip()"), inner_->clip()); }
int RecordingPdfKit::translate(double tx, double ty) {
  return rec("translate(" + num(tx) + ", " + num(ty) + ")", inner_->translate(tx, ty));
}
int RecordingPdfKit::rotate(double degrees) { return rec("rotate(" + num(degrees) + ")", inner_->rotate(degrees)); }
int RecordingPdfKit::open_image_file(const char* type, const char* path) {
  return rec("open_image_file(" + str(type) + ", " + str(path) + ")", inner_->open_image_file(type, path));
}
int RecordingPdfKit::fit_image(int image, double x, double y, const PdfFitBox& box) {
  // The box is spelled out as options text. "position 0" is fixed, and a fit other than kClip is
  // logged as "entire".
  return rec("fit_image(" + std::to_string(image) + ", " + num(x) + ", " + num(y) + ", boxsize {" + num(box.width) +
                 " " + num(box.height) + "} position 0 fitmethod " + (box.fit == PdfFit::kClip ? "clip" : "entire") +
                 ")",
             inner_->fit_image(image, x, y, box));
}
int RecordingPdfKit::create_action_uri(const char* url) {
  return rec("create_action_uri(" + str(url) + ")", inner_->create_action_uri(url));
}
int RecordingPdfKit::create_link(double left, double bottom, double right, double top, int action) {
  // The action is logged as the number passed in, so it can be compared with the result on a
  // create_action_uri line.
  return rec("create_link(" + num(left) + ", " + num(bottom) + ", " + num(right) + ", " + num(top) + ", " +
                 std::to_string(action) + ")",
             inner_->create_link(left, bottom, right, top, action));
}
PdfKitError RecordingPdfKit::take_error() {
  PdfKitError e = inner_->take_error();
  // Only a real error leaves a line, so asking after each step does not fill the log. The line
  // holds the error's text without its number; the caller gets the whole error.
  if (e.error != 0) calls_.push_back("take_error() = " + e.text);
  return e;
}

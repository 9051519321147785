// The PDF kit over libharu: documents made through it are checked by the
// PDF tools a user has (qpdf, pdftotext, pdffonts), and its failures are
// seen by the caller.
#include "report/pdfkit.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <hpdf.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <regex>
#include <string>

#include "foundation/services.h"
#include "support/child.h"
#include "support/tempdir.h"

namespace {

// The tests need this font installed at this path. It stands for a font given by file rather than
// by name, and the damaged font test cuts its first bytes out for a broken copy.
constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The kit's output sink for a file. `opaque` points at the caller's descriptor, so that int must
// live and stay open until the kit is closed. A write may take only part of the data, so the loop
// goes on from `done`; when a write takes nothing or fails, the count returned is below `len`, and
// that is how the kit learns of the failure.
size_t write_fd(void* opaque, const void* data, size_t len) {
  int fd = *static_cast<int*>(opaque);
  size_t done = 0;
  while (done < len) {
    ssize_t n = ::write(fd, static_cast<const char*>(data) + done, len - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  return done;
}
// A sink that takes no byte and leaves `opaque` unread, so it may be given a null pointer.
size_t write_nothing(void*, const void*, size_t) { return 0; }

// A document made by `draw` on a fresh kit (one page of 612 x 792 is
// open), closed into `path`; close()'s result.
// `before` runs ahead of the page (the compression of its content is
// settled when the page begins).
int make_pdf(const std::string& path, const std::function<void(PdfKit&)>& draw, const char* host = "auto",
             const std::function<void(PdfKit&)>& before = nullptr) {
  // An older file at the path is emptied first, so a check never reads the remains of a longer
  // document.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  EXPECT_GE(fd, 0);
  auto kit = pdfkit_new(host, "ISO-8859-15");
  EXPECT_EQ(kit->begin_document(write_fd, &fd), 1);
  // The hook runs once the document has begun but before its first page, the moment at which
  // "compress" can still be set for that page.
  if (before) before(*kit);
  EXPECT_EQ(kit->begin_page(612, 792), 1);
  draw(*kit);
  // The result is not checked. A `draw` may end the page and begin others itself, and this call
  // then ends the last one it opened.
  kit->end_page();
  // The kit has to be closed while the descriptor is still open, because closing may write through
  // `write_fd`. Its result is kept until the descriptor is closed as well.
  int rc = kit->close();
  ::close(fd);
  return rc;
}

ChildResult tool(const std::vector<std::string>& argv) { return run_child(argv); }

// qpdf exits with 0 only when it finds neither errors nor warnings, so a file that qpdf merely
// repairs also fails here. Its output is shown with the failure.
void expect_valid(const std::string& pdf) {
  ChildResult r = tool({"/usr/bin/qpdf", "--check", pdf});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
}
// "-layout" keeps words drawn on one line together on one line, which the searches for whole
// phrases rely on; "-" sends the text to standard output.
std::string pdf_text(const std::string& pdf) { return tool({"/usr/bin/pdftotext", "-layout", pdf, "-"}).out; }
std::string pdf_fonts(const std::string& pdf) { return tool({"/usr/bin/pdffonts", pdf}).out; }
// How often `what` occurs in `text`.
size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  // The search goes on one character after each hit, so overlapping hits count too: "aa" occurs
  // twice in "aaa".
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}
// The pdffonts line of a font name, or "".
std::string font_line(const std::string& fonts, const std::string& name) {
  // An embedded subset has a tag of six capitals and a plus before its name, so the tag is
  // optional here. A space or comma must follow the name, so "Courier" does not match a line for
  // "Courier-Bold". The name goes into the pattern as it is, so characters special to a regex
  // would act as such.
  std::regex re("(^|\\n)([A-Z]{6}\\+)?" + name + "[ ,][^\\n]*");
  std::smatch m;
  return std::regex_search(fonts, m, re) ? m.str(0) : std::string();
}
// The embedded column of a pdffonts line: "yes" or "no".
std::string embedded(const std::string& line) {
  std::smatch m;
  // pdffonts ends a line with three yes/no columns (embedded, subset, unicode) and the two numbers
  // of the font object. Matching from the end avoids the name and type columns, which can hold
  // spaces. A line that does not fit, such as the "" of a missing font, gives "?", which equals
  // neither expected answer.
  std::regex re(" (yes|no) +(yes|no) +(yes|no) +[0-9]+ +[0-9]+ *$");
  return std::regex_search(line, m, re) ? m.str(1) : "?";
}

// Each font is asked for with 0 as the last argument, yet the one loaded from a file must come out
// embedded, while the two base-14 fonts must not.
TEST(PdfKitTest, FontsLoadByNameOrFileAndOnlyUserFontsAreEmbedded) {
  TempDir dir;
  std::string pdf = dir.file("fonts.pdf");
  write_file(dir.file("plain.txt"), "not a font\n");
  struct Case {
    const char* name;
    bool found;
  } cases[] = {
      {"Courier", true},  {"Times-BoldItalic", true}, {kDejaVu, true},
      {"Symbol-Bold", false},  // no such base-14 font, and warnings are off: nothing recorded
      {"/nonexistent/font.ttf", false},
      {"/usr/share/fonts", false},  // a path that cannot be read as a file
  };
  ASSERT_EQ(make_pdf(pdf,
                     [&](PdfKit& kit) {
                       // With warnings off a font that does not load gives -1 and leaves no error
                       // behind, which the loop checks for each row, found or not.
                       kit.set_parameter("fontwarning", "false");
                       double y = 700;
                       for (const Case& c : cases) {
                         int f = kit.findfont(c.name, "auto", 0);
                         EXPECT_EQ(f != -1, c.found) << c.name;
                         EXPECT_EQ(kit.take_error().error, 0u) << c.name;
                         if (f == -1) continue;
                         EXPECT_EQ(kit.setfont(f, 12), 1);
                         EXPECT_EQ(kit.show_xy("Hello", 72, y), 1);
                         y -= 20;
                       }
                       // A text file is no font.
                       EXPECT_EQ(kit.findfont(dir.file("plain.txt").c_str(), "auto", 1), -1);
                     }),
            1);
  expect_valid(pdf);
  std::string fonts = pdf_fonts(pdf);
  EXPECT_EQ(embedded(font_line(fonts, "Courier")), "no") << fonts;
  EXPECT_EQ(embedded(font_line(fonts, "Times-BoldItalic")), "no") << fonts;
  EXPECT_EQ(embedded(font_line(fonts, "DejaVuSans")), "yes") << fonts;
  EXPECT_EQ(pdf_text(pdf).find("Symbol"), std::string::npos);
}

// The counterpart with "fontwarning" left at its default: the same missing font now also records
// an error that names it. No document has to be begun before a font is looked up.
TEST(PdfKitTest, AFontThatWillNotLoadIsAnErrorWhileWarningsAreOn) {
  auto kit = pdfkit_new("auto", "ISO-8859-15");
  EXPECT_EQ(kit->findfont("Symbol-Bold", "auto", 1), -1);
  PdfKitError e = kit->take_error();
  EXPECT_NE(e.error, 0u);
  EXPECT_NE(e.text.find("Symbol-Bold"), std::string::npos) << e.text;
  EXPECT_EQ(kit->take_error().error, 0u);  // taken once
  // The font itself exists here; an unknown encoding is enough to make the lookup fail, and the
  // error is recorded in the same way.
  EXPECT_EQ(kit->findfont("Courier", "no-such-encoding", 0), -1);
  EXPECT_NE(kit->take_error().error, 0u);
}

TEST(PdfKitTest, ShowAdvancesByTheMeasuredWidthAndAPathMayFollow) {
  TempDir dir;
  std::string pdf = dir.file("text.pdf");
  ASSERT_EQ(make_pdf(pdf,
                     [](PdfKit& kit) {
                       int f = kit.findfont("Helvetica", "auto", 0);
                       // An ASSERT in this lambda leaves only the lambda. make_pdf still ends the
                       // page and closes the document, and the test goes on after it.
                       ASSERT_NE(f, -1);
                       kit.setfont(f, 10);
                       // The spacing is part of the measured width: the 12 characters of "Total
                       // amount" add 12 * 0.5 = 6 points to it. If `stringwidth` left it out, the
                       // position after the show would not agree with 100 + w.
                       kit.set_value("charspacing", 0.5);
                       kit.set_text_pos(100, 500);
                       double w = kit.stringwidth("Total amount", f, 10);
                       EXPECT_GT(w, 50);
                       EXPECT_EQ(kit.show("Total amount"), 1);
                       EXPECT_NEAR(kit.get_value("textx", 0), 100 + w, 1e-9);
                       EXPECT_EQ(kit.get_value("texty", 0), 500);
                       // One leading down to the line start.
                       EXPECT_EQ(kit.continue_text("next"), 1);
                       // The new line starts again at x = 100, where the first one began, and not
                       // where "Total amount" ended. With a 10 point font the step down is 10, so
                       // y goes from 500 to 490.
                       EXPECT_NEAR(kit.get_value("textx", 0), 100 + kit.stringwidth("next", f, 10), 1e-9);
                       EXPECT_EQ(kit.get_value("texty", 0), 490);
                       // Underlined text needs a line drawn besides its glyphs. The path calls
                       // that follow check that this leaves the kit ready to begin a path of the
                       // caller's own.
                       kit.set_parameter("underline", "true");
                       EXPECT_EQ(kit.show(" underlined"), 1);
                       EXPECT_EQ(kit.moveto(100, 480), 1);
                       EXPECT_EQ(kit.lineto(300, 480), 1);
                       EXPECT_EQ(kit.stroke(), 1);
                       EXPECT_EQ(kit.rect(100, 400, 50, 20), 1);
                       EXPECT_EQ(kit.fill(), 1);
                       EXPECT_EQ(kit.take_error().error, 0u);
                       // For these values the second argument is the font handle. The descender is
                       // negative because it lies below the baseline.
                       EXPECT_LT(kit.get_value("descender", f), 0);
                       EXPECT_GT(kit.get_value("ascender", f), 0.5);
                       EXPECT_GT(kit.get_value("capheight", f), 0.5);
                     }),
            1);
  expect_valid(pdf);
  std::string text = pdf_text(pdf);
  EXPECT_NE(text.find("Total amount"), std::string::npos) << text;
  // The third show went on from the position after "next", with no move in between, so the two
  // strings read as one phrase.
  EXPECT_NE(text.find("next underlined"), std::string::npos) << text;
}

// The content of a PDF's pages, uncompressed by qpdf.
std::string qdf_content(const std::string& pdf) {
  std::string qdf = pdf + ".qdf";
  // QDF form unpacks the streams and puts a marker comment ahead of each page's content, which
  // `content_lines` looks for. The copy is written beside the PDF, in the test's own directory.
  ChildResult r = tool({"/usr/bin/qpdf", "--qdf", "--object-streams=disable", pdf, qdf});
  EXPECT_EQ(r.status, 0) << r.err;
  return read_file(qdf);
}

// The operator lines of a page's content, as qpdf's QDF form writes
// them: from the first "BT", "q" or colour to the stream's end.
std::vector<std::string> content_lines(const std::string& qdf, int page) {
  std::vector<std::string> out;
  size_t at = 0;
  // Pages count from 0, so the marker is sought page + 1 times, each search starting just past the
  // last hit. A page that does not exist gives an empty list, which then differs from the expected
  // operators.
  for (int p = 0; p <= page; ++p) {
    at = qdf.find("%% Contents for page", at);
    if (at == std::string::npos) return out;
    at += 1;
  }
  // If the marker has no stream after it, `at` becomes npos, the next search finds nothing either,
  // and the check below catches both. The 7 taken off in the cut is the length of "stream" with
  // its newline.
  at = qdf.find("stream\n", at);
  const size_t end = qdf.find("\nendstream", at);
  if (at == std::string::npos || end == std::string::npos) return out;
  std::string body = qdf.substr(at + 7, end - at - 7);
  size_t from = 0;
  while (from < body.size()) {
    size_t nl = body.find('\n', from);
    if (nl == std::string::npos) nl = body.size();
    // Empty lines are dropped. The last line has no newline after it, since the cut ends before
    // the one ahead of "endstream", so the body's end serves as its end.
    if (nl > from) out.push_back(body.substr(from, nl - from));
    from = nl + 1;
  }
  return out;
}

// Colours, widths, fonts and spacing are written only where they change
// what a painting or a show meets; a save is written only when a clip or
// a transformation needs undoing, and a restore then brings back what the
// saved level changed. A new page starts from PDF's defaults again.
TEST(PdfKitTest, TheStateIsWrittenWhereItChangesWhatIsPainted) {
  TempDir dir;
  std::string pdf = dir.file("state.pdf");
  ASSERT_EQ(make_pdf(pdf,
                     [&](PdfKit& kit) {
                       const int f = kit.findfont("Courier", "auto", 0);
                       kit.setfont(f, 12);
                       kit.setcolor("fill", 1, 0, 0);
                       kit.show_xy("A", 10, 700);
                       // Setting the same font and colour again must write nothing: the expected
                       // list has no "Tf" or "rg" between "A" and "B".
                       kit.setfont(f, 12);
                       kit.setcolor("fill", 1, 0, 0);
                       kit.show_xy("B", 10, 688);
                       // A saved level that only paints in another colour.
                       kit.save();
                       // This level neither clips nor transforms, so no "q" or "Q" appears for it.
                       // The blue is written before the fill, and the red is written again before
                       // "C". The 10 point font is never written, because no text is shown with
                       // it.
                       kit.setcolor("fill", 0, 0, 1);
                       kit.setfont(f, 10);
                       kit.rect(10, 10, 20, 20);
                       kit.fill();
                       kit.restore();
                       kit.show_xy("C", 10, 676);
                       // A clip: the saved level is written, the state it
                       // inherits before it.
                       kit.setlinewidth(2);
                       // The width of 2 has to be written before the "q". Written after it, the
                       // "Q" would undo it, and the line at y = 620 would need a second "w".
                       kit.save();
                       kit.rect(0, 600, 100, 100);
                       kit.clip();
                       kit.show_xy("D", 10, 650);
                       // Green is set after the "q", so the "Q" alone brings black back, and the
                       // stroke after the restore needs no colour operator.
                       kit.setcolor("stroke", 0, 1, 0);
                       kit.moveto(0, 610);
                       kit.lineto(50, 610);
                       kit.stroke();
                       kit.restore();
                       kit.moveto(0, 620);
                       kit.lineto(50, 620);
                       kit.stroke();
                       kit.set_value("charspacing", 1);
                       kit.show_xy("E", 10, 640);
                       kit.set_value("charspacing", 0);
                       kit.show_xy("F", 10, 628);
                       kit.end_page();
                       kit.begin_page(612, 792);
                       // The font set on the first page still holds here but must be written
                       // again, since each page's content starts with no font. The red fill and
                       // the line width of 2 do not carry over: the expected list has neither an
                       // "rg" before "G" nor a "w".
                       kit.show_xy("G", 10, 700);
                       // Colours set only inside a saved level: the page's
                       // default black comes back after it.
                       kit.save();
                       // Although both colours are set in one call, each is written only when
                       // needed: "rg" before the fill and "RG" before the stroke. With no "Q" to
                       // undo them, black comes back the same way, as "0 g" before "H" and "0 G"
                       // before the last stroke.
                       kit.setcolor("both", 0, 0, 1);
                       kit.rect(10, 10, 20, 20);
                       kit.fill();
                       kit.moveto(0, 40);
                       kit.lineto(50, 40);
                       kit.stroke();
                       kit.restore();
                       kit.show_xy("H", 10, 676);
                       kit.moveto(0, 50);
                       kit.lineto(50, 50);
                       kit.stroke();
                       EXPECT_EQ(kit.take_error().error, 0u);
                     }),
            1);
  expect_valid(pdf);
  const std::string qdf = qdf_content(pdf);
  // The whole list is compared, so an operator too many fails the test just as a missing one does.
  const std::vector<std::string> first = {
      "1 0 0 rg", "BT", "/F1 12 Tf", "10 700 Td", "(A) Tj", "ET",
      "BT", "10 688 Td", "(B) Tj", "ET",
      "0 0 1 rg", "10 10 20 20 re", "f",
      "1 0 0 rg", "BT", "10 676 Td", "(C) Tj", "ET",
      "2 w", "q", "0 600 100 100 re", "W", "n",
      "BT", "10 650 Td", "(D) Tj", "ET",
      "0 1 0 RG", "0 610 m", "50 610 l", "S", "Q",
      "0 620 m", "50 620 l", "S",
      "BT", "1 Tc", "10 640 Td", "(E) Tj", "ET",
      "BT", "0 Tc", "10 628 Td", "(F) Tj", "ET"};
  EXPECT_EQ(content_lines(qdf, 0), first) << qdf;
  const std::vector<std::string> second = {"BT", "/F1 12 Tf", "10 700 Td", "(G) Tj", "ET",
                                           "0 0 1 rg", "10 10 20 20 re", "f",
                                           "0 0 1 RG", "0 40 m", "50 40 l", "S",
                                           "0 g", "BT", "10 676 Td", "(H) Tj", "ET",
                                           "0 G", "0 50 m", "50 50 l", "S"};
  EXPECT_EQ(content_lines(qdf, 1), second) << qdf;
  const std::string text = pdf_text(pdf);
  for (const char* t : {"A", "B", "C", "D", "E", "F", "G", "H"}) EXPECT_NE(text.find(t), std::string::npos) << t;
}

TEST(PdfKitTest, DashesKeepTheirLengthsInAScaledSpaceAndTakeEightValues) {
  TempDir dir;
  std::string pdf = dir.file("dash.pdf");
  // A start value no correct run would give, so the check fails if the count is never fetched.
  size_t dropped = 99;
  ASSERT_EQ(make_pdf(pdf,
                     [&](PdfKit& kit) {
                       // Lengths in hundredths of a point become whole numbers in a space scaled
                       // by 0.01: 0.02, 0.01 and 0.03 turn into 2, 1 and 3. The line width must be
                       // divided by the same factor to look unchanged: 0.5 / 0.01 = 50.
                       const double small[] = {0.02, 0.01, 0.03};
                       kit.setlinewidth(0.5);
                       EXPECT_EQ(kit.setdashpattern(small, 3, 0), 1);
                       kit.moveto(10, 10);
                       kit.lineto(200, 10);
                       EXPECT_EQ(kit.stroke(), 1);
                       // One value more than a pattern holds. The call still succeeds, the ninth
                       // value is left out, and `dash_values_dropped` tells the caller that 1 was
                       // lost. The eight kept are written as 10 to 80 at a scale of 0.01.
                       const double nine[] = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9};
                       EXPECT_EQ(kit.setdashpattern(nine, 9, 0), 1);
                       dropped = kit.dash_values_dropped();
                       kit.moveto(10, 20);
                       kit.lineto(200, 20);
                       kit.stroke();
                       EXPECT_EQ(kit.setdash(3, 2), 1);  // beyond one point: a coarser scale
                       kit.moveto(10, 30);
                       kit.lineto(200, 30);
                       kit.stroke();
                       EXPECT_EQ(kit.setdash(0, 0), 1);  // solid again
                       kit.moveto(10, 40);
                       kit.lineto(200, 40);
                       kit.stroke();
                       EXPECT_EQ(kit.take_error().error, 0u);
                     }),
            1);
  expect_valid(pdf);
  EXPECT_EQ(dropped, 1u);
  std::string c = qdf_content(pdf);
  // An odd pattern is repeated once (the same dashes, an even count).
  EXPECT_NE(c.find("0.01 0 0 0.01 0 0 cm"), std::string::npos) << c;
  EXPECT_NE(c.find("[2 1 3 2 1 3 ] 0 d"), std::string::npos) << c;
  EXPECT_NE(c.find("50 w"), std::string::npos) << c;  // the line width scaled with the space
  EXPECT_NE(c.find("[10 20 30 40 50 60 70 80 ] 0 d"), std::string::npos) << c;
  EXPECT_NE(c.find("0.04 0 0 0.04 0 0 cm"), std::string::npos) << c;  // 3 and 2 points at 1/25
  // 3 / 0.04 = 75 and 2 / 0.04 = 50. At the finer scale of 0.01 the same dashes would need 300 and
  // 200.
  EXPECT_NE(c.find("[75 50 ] 0 d"), std::string::npos) << c;
}

TEST(PdfKitTest, ImagesOpenByTheirSignatureOnly) {
  TempDir dir;
  // PNG and JPEG files rendered from a PDF of the kit's own.
  std::string src = dir.file("src.pdf");
  // A page filled with the default black gives the renderer something to draw, so the test needs
  // no image files of its own.
  ASSERT_EQ(make_pdf(src, [](PdfKit& kit) { kit.rect(0, 0, 612, 792), kit.fill(); }), 1);
  // At 4 dots per inch the page of 612 x 792 points becomes a picture of about 34 x 44 pixels.
  // "-singlefile" keeps a page number out of the name, so the results are img.png and img.jpg.
  ASSERT_EQ(tool({"/usr/bin/pdftoppm", "-r", "4", "-png", "-singlefile", src, dir.file("img")}).status, 0);
  ASSERT_EQ(tool({"/usr/bin/pdftoppm", "-r", "4", "-jpeg", "-singlefile", src, dir.file("img")}).status, 0);
  // The length is given because the data holds zero bytes, at which a plain C string would end.
  write_file(dir.file("img.gif"), std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 13));
  write_file(dir.file("img.txt"), "just text\n");
  // The eight bytes are the full PNG signature, so this file passes a check of the signature and
  // fails only when the rest is read. The two cut files below do the same with a real beginning
  // and a missing end.
  write_file(dir.file("bad.png"), std::string("\x89PNG\r\n\x1a\n", 8) + "garbage follows");
  std::string png_bytes = read_file(dir.file("img.png"));
  write_file(dir.file("cut.png"), png_bytes.substr(0, png_bytes.size() / 2));
  std::string jpg_bytes = read_file(dir.file("img.jpg"));
  write_file(dir.file("cut.jpg"), jpg_bytes.substr(0, 40));
  std::string pdf = dir.file("images.pdf");
  ASSERT_EQ(make_pdf(pdf,
                     [&](PdfKit& kit) {
                       int png = kit.open_image_file("auto", dir.file("img.png").c_str());
                       int jpg = kit.open_image_file("auto", dir.file("img.jpg").c_str());
                       EXPECT_NE(png, -1);
                       EXPECT_NE(jpg, -1);
                       EXPECT_EQ(kit.open_image_file("auto", dir.file("img.gif").c_str()), -1);
                       EXPECT_EQ(kit.open_image_file("auto", dir.file("img.txt").c_str()), -1);
                       // Damaged images: -1, never an abort inside libpng.
                       EXPECT_EQ(kit.open_image_file("auto", dir.file("bad.png").c_str()), -1);
                       EXPECT_EQ(kit.open_image_file("auto", dir.file("cut.png").c_str()), -1);
                       EXPECT_EQ(kit.open_image_file("auto", dir.file("cut.jpg").c_str()), -1);
                       // A sound PNG is refused as well when its type is named instead of being
                       // left to "auto".
                       EXPECT_EQ(kit.open_image_file("png", dir.file("img.png").c_str()), -1);
                       // Images that do not open are told to the caller by -1 alone; none of the
                       // refusals above may leave an error behind.
                       EXPECT_EQ(kit.take_error().error, 0u);
                       EXPECT_GT(kit.get_value("imagewidth", png), 0);
                       EXPECT_EQ(kit.fit_image(png, 50, 50, PdfFitBox{20, 10, PdfFit::kClip}), 1);
                       EXPECT_EQ(kit.fit_image(jpg, 100, 50, PdfFitBox{200, 100, PdfFit::kEntire}), 1);
                       // Only two images were opened, so 7 is no valid handle. Unlike a failed
                       // open, placing an unknown image does record an error.
                       EXPECT_EQ(kit.fit_image(7, 100, 50, PdfFitBox{1, 1, PdfFit::kEntire}), 0);
                       EXPECT_NE(kit.take_error().error, 0u);
                     }),
            1);
  expect_valid(pdf);
}

TEST(PdfKitTest, TextIsConvertedFromTheFieldCodePageIntoTheFontsEncoding) {
  TempDir dir;
  std::string pdf = dir.file("euro.pdf");
  // "Prix 12 €, Š, ž" in ISO-8859-15.
  const char* line = "Prix 12 \xA4, \xA6, \xB8";
  ASSERT_EQ(make_pdf(pdf,
                     [&](PdfKit& kit) {
                       // The same bytes must read alike under each encoding. In cp1250, for one,
                       // the euro sign has the code 0x80 and not 0xA4, so passing the bytes
                       // through unconverted would show other characters. "host" stands for the
                       // encoding given to the kit when it was made, here "iso8859-15".
                       const char* encodings[] = {"auto", "iso8859-15", "cp1250", "host"};
                       double y = 700;
                       for (const char* e : encodings) {
                         int f = kit.findfont("Helvetica", e, 0);
                         ASSERT_NE(f, -1) << e;
                         kit.setfont(f, 12);
                         kit.show_xy(line, 72, y);
                         y -= 20;
                       }
                       // ISO 8859-2 has no euro sign: it becomes "?".
                       int f = kit.findfont("Helvetica", "iso8859-2", 0);
                       kit.setfont(f, 12);
                       kit.show_xy("Cena 5 \xA4", 72, y);
                     },
                     "iso8859-15"),
            1);
  expect_valid(pdf);
  std::string text = pdf_text(pdf);
  // One hit is expected for each of the four encodings.
  size_t n = 0;
  for (size_t at = text.find("Prix 12 €, Š, ž"); at != std::string::npos; at = text.find("Prix 12 €, Š, ž", at + 1))
    ++n;
  EXPECT_EQ(n, 4u) << text;
  EXPECT_NE(text.find("Cena 5 ?"), std::string::npos) << text;
}

// A shown text is written as a PDF literal string the way libharu writes
// one: a control byte, a byte above 0x7E and the delimiters and escapes
// \\ % # / ( ) < > [ ] { } as a backslash and three octal digits, the rest
// as they are.
TEST(PdfKitTest, AShownTextIsEscapedAsLibharuEscapesIt) {
  TempDir dir;
  std::string pdf = dir.file("escape.pdf");
  std::string text;
  // The codes start at 1 because `show_xy` takes a C string, which a zero byte would end.
  for (int c = 1; c <= 0x7F; ++c) text.push_back(char(c));
  // One byte above the ASCII range. 0xE9 is the same letter in ISO-8859-15 and in WinAnsi, so the
  // conversion leaves it unchanged and the expected escape can be made from the input byte.
  text.push_back('\xE9');
  ASSERT_EQ(make_pdf(
                pdf,
                [&](PdfKit& kit) {
                  const int f = kit.findfont("Courier", "auto", 0);
                  kit.setfont(f, 12);
                  kit.show_xy(text.c_str(), 10, 700);
                  kit.show_xy("plain words", 10, 688);
                  EXPECT_EQ(kit.take_error().error, 0u);
                },
                "auto", [](PdfKit& kit) { kit.set_value("compress", 0); }),
            1);
  expect_valid(pdf);
  std::string want = "(";
  // The bytes are read as unsigned so that 0xE9 compares as 233 and prints as three digits: it
  // becomes \351, and "(" becomes \050. A zero byte would count as found by `strchr`, but the text
  // holds none.
  for (unsigned char c : text) {
    if (c < 0x20 || c > 0x7E || std::strchr("\\%#/()<>[]{}", c) != nullptr) {
      char oct[5];
      std::snprintf(oct, sizeof oct, "\\%03o", c);
      want += oct;
    } else {
      want.push_back(char(c));
    }
  }
  want += ") Tj\n";
  // The file's raw bytes are searched, not a copy rewritten by qpdf, which is why the content is
  // left uncompressed.
  const std::string bytes = read_file(pdf);
  EXPECT_NE(bytes.find("10 700 Td\n" + want), std::string::npos) << want;
  EXPECT_NE(bytes.find("10 688 Td\n(plain words) Tj\nET\n"), std::string::npos);
}

TEST(PdfKitTest, EveryEncodingOfTheTableOpensInLibharuAndIcu) {
  auto kit = pdfkit_new("auto", "ISO-8859-15");
  size_t rows = 0;
  // The table ends with a row whose name is null. Each row links the name callers use with the
  // names ICU and libharu know the encoding by.
  for (const PdfEncoding* e = pdf_encodings(); e->name != nullptr; ++e, ++rows) {
    UConverter* c = uc_get_converter(e->icu);
    EXPECT_NE(c, nullptr) << e->icu;
    if (c != nullptr) uc_free_converter(c);
    EXPECT_NE(kit->findfont("Courier", e->name, 0), -1) << e->name;
    // An encoding can also be looked up by libharu's own name for it.
    EXPECT_EQ(pdf_encoding_find(e->haru)->haru, e->haru);
  }
  // Without a lower bound, an empty table would pass the loop unnoticed.
  EXPECT_GT(rows, 20u);
  EXPECT_EQ(kit->take_error().error, 0u);
  // The lookup takes upper-case spellings too; elsewhere in these tests the same names are written
  // in lower case.
  EXPECT_STREQ(pdf_encoding_find("AUTO")->haru, "WinAnsiEncoding");
  EXPECT_STREQ(pdf_encoding_find("ISO8859-15")->icu, "ISO-8859-15");
  EXPECT_EQ(pdf_encoding_find("ebcdic"), nullptr);
  EXPECT_EQ(pdf_encoding_find("host"), nullptr);  // the kit's to resolve
}

// Each failing call is followed by `take_error` where its error matters, which clears it, so the
// next check sees the error of its own call and not an older one.
TEST(PdfKitTest, CallsOutsideTheirScopeAreRecordedAndFail) {
  std::string out;
  auto kit = pdfkit_new("auto", "ISO-8859-15");
  EXPECT_EQ(kit->begin_page(612, 792), 0);  // no document begun
  EXPECT_NE(kit->take_error().error, 0u);
  // The lambda captures nothing, so it can be passed as a plain function; the string to fill comes
  // through the opaque pointer. `out` is declared before the kit and so outlives it.
  auto sink = [](void* o, const void* d, size_t n) {
    static_cast<std::string*>(o)->append(static_cast<const char*>(d), n);
    return n;
  };
  ASSERT_EQ(kit->begin_document(sink, &out), 1);
  EXPECT_EQ(kit->moveto(1, 1), 0);  // no page
  EXPECT_NE(kit->take_error().error, 0u);
  ASSERT_EQ(kit->begin_page(612, 792), 1);
  EXPECT_EQ(kit->begin_page(612, 792), 0);  // one page at a time
  EXPECT_NE(kit->take_error().error, 0u);
  EXPECT_EQ(kit->set_value("nosuchvalue", 1), 0);
  EXPECT_NE(kit->take_error().text.find("nosuchvalue"), std::string::npos);
  // The value's name is known here, but the level is out of range; the compression test shows 0
  // and 9 being accepted.
  EXPECT_EQ(kit->set_value("compress", 12), 0);
  EXPECT_NE(kit->take_error().error, 0u);
  EXPECT_EQ(kit->restore(), 0);  // nothing saved
  EXPECT_NE(kit->take_error().error, 0u);
  // A refused address gives -1 instead of an action handle, so no link can be made from it. The
  // https address below is accepted.
  EXPECT_EQ(kit->create_action_uri("javascript:alert(1)"), -1);
  EXPECT_EQ(kit->create_action_uri("file:///etc/passwd"), -1);
  int a = kit->create_action_uri("https://example.org/report?id=1");
  EXPECT_NE(a, -1);
  EXPECT_EQ(kit->create_link(10, 10, 100, 30, a), 1);
  EXPECT_EQ(kit->end_page(), 1);
  ASSERT_EQ(kit->close(), 1);
  EXPECT_EQ(out.compare(0, 5, "%PDF-"), 0);
  // After close the document is gone: a page call fails and says so.
  EXPECT_EQ(kit->begin_page(612, 792), 0);
  PdfKitError e = kit->take_error();
  EXPECT_EQ(e.error, kPdfKitErrScope);
  EXPECT_NE(e.text.find("begin_page"), std::string::npos) << e.text;
  EXPECT_EQ(kit->show("x"), 0);
}

TEST(PdfKitTest, CompressionIsOnUnlessTurnedOff) {
  TempDir dir;
  struct Case {
    int level;  // -1: the kit's default
    bool plain;
  } cases[] = {{-1, false}, {0, true}, {1, false}, {9, false}};
  for (const Case& c : cases) {
    std::string pdf = dir.file("c" + std::to_string(c.level) + ".pdf");
    ASSERT_EQ(make_pdf(
                  pdf,
                  [&](PdfKit& kit) {
                    kit.setfont(kit.findfont("Courier", "auto", 0), 10);
                    kit.show_xy("Plain words", 20, 700);
                  },
                  "auto",
                  [&](PdfKit& kit) {
                    // For -1 the value is not touched at all, which tests the default rather than
                    // a level.
                    if (c.level >= 0) {
                      EXPECT_EQ(kit.set_value("compress", c.level), 1);
                    }
                  }),
              1);
    expect_valid(pdf);
    // The show operator can be read in the raw file only if the page content was not compressed.
    EXPECT_EQ(read_file(pdf).find("(Plain words) Tj") != std::string::npos, c.plain) << c.level;
  }
}

// A page's content is handed to libharu when the page ends, compressed
// there when the document is; a page still open at close keeps its content
// too, its open saves restored, and each page keeps its own.
TEST(PdfKitTest, EveryPageKeepsItsOwnContentCompressedOrNot) {
  TempDir dir;
  for (const bool compressed : {true, false}) {
    const std::string pdf = dir.file(compressed ? "packed.pdf" : "plain.pdf");
    // This test opens the file and drives the kit itself because make_pdf ends the page before
    // closing, and here the last page must still be open at that point.
    int fd = ::open(pdf.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    auto kit = pdfkit_new("auto", "ISO-8859-15");
    ASSERT_EQ(kit->begin_document(write_fd, &fd), 1);
    if (!compressed) {
      ASSERT_EQ(kit->set_value("compress", 0), 1);
    }
    // The font is looked up once, before any page exists, and its handle serves all three pages.
    const int f = kit->findfont("Courier", "auto", 0);
    for (int page = 1; page <= 3; ++page) {
      ASSERT_EQ(kit->begin_page(612, 792), 1);
      kit->setfont(f, 12);
      const std::string line = "Page " + std::to_string(page);
      for (int row = 0; row < 50; ++row) EXPECT_EQ(kit->show_xy(line.c_str(), 20, 760 - 12 * row), 1);
      // A clip and a dashed stroke write "q" and "Q" of their own.
      kit->save();
      kit->rect(10, 10, 100, 100);
      kit->clip();
      kit->setdash(0.5, 0.25);
      kit->moveto(10, 10);
      kit->lineto(100, 100);
      kit->stroke();
      // The last page is still open at close, its clip's save too.
      if (page == 3) break;
      kit->restore();
      EXPECT_EQ(kit->end_page(), 1);
    }
    ASSERT_EQ(kit->close(), 1);
    ::close(fd);
    expect_valid(pdf);
    for (int page = 1; page <= 3; ++page) {
      const std::string p = std::to_string(page);
      const std::string text = tool({"/usr/bin/pdftotext", "-f", p, "-l", p, pdf, "-"}).out;
      // Each page is searched for the lines of all three, so content that slipped onto a
      // neighbouring page shows up as well as content that was lost.
      for (int other = 1; other <= 3; ++other)
        EXPECT_EQ(occurrences(text, "Page " + std::to_string(other)), other == page ? 50u : 0u)
            << compressed << " page " << p << ":\n" << text;
    }
    const std::string bytes = read_file(pdf);
    EXPECT_EQ(bytes.find("(Page 3) Tj") != std::string::npos, !compressed);
    // One filter for each page's content. Courier is not embedded, so no font file adds a
    // compressed stream to the count.
    EXPECT_EQ(occurrences(bytes, "/Filter [ /FlateDecode ]"), compressed ? 3u : 0u);
    if (!compressed) {  // every "q" has its "Q", the open page's too
      EXPECT_EQ(occurrences(bytes, "\nq\n"), 6u);  // the clip's and the dashed stroke's on each page
      EXPECT_EQ(occurrences(bytes, "\nQ\n"), 6u);
    }
  }
}

// A Type 1 font's text is measured as libharu measures it: its widths,
// its characters and its spaces (every white-space byte) with the
// character and word spacing.
TEST(PdfKitTest, AType1TextMeasuresAsLibharuMeasuresIt) {
  std::string every;  // every code a windows-1252 text can hold but NUL
  // The five codes left out have no character in windows-1252.
  for (int b = 1; b < 256; ++b)
    if (b != 0x81 && b != 0x8D && b != 0x8F && b != 0x90 && b != 0x9D) every += char(b);
  const std::string texts[] = {"", " ", "Total", "  ITEM 12  ", "a\tb\nc\fd\re f", "end ", every};
  // A second document, made directly in libharu, serves as the reference for the widths. It is
  // never saved, only freed at the end.
  HPDF_Doc doc = HPDF_New(nullptr, nullptr);
  ASSERT_NE(doc, nullptr);
  auto kit = pdfkit_new("auto", "windows-1252");
  ASSERT_EQ(kit->set_value("charspacing", 1.5), 1);
  ASSERT_EQ(kit->set_value("wordspacing", 2.5), 1);
  for (const char* name : {"Courier", "Helvetica-Bold", "Times-Italic", "Symbol"}) {
    const bool symbol = std::strcmp(name, "Symbol") == 0;
    // Symbol has its own character set and is asked for with its built-in encoding; a null
    // encoding name asks libharu for the same.
    const int f = kit->findfont(name, symbol ? "builtin" : "winansi", 0);
    ASSERT_GE(f, 0) << name;
    HPDF_Font font = HPDF_GetFont(doc, name, symbol ? nullptr : "WinAnsiEncoding");
    ASSERT_NE(font, nullptr) << name;
    for (const std::string& t : texts) {
      const HPDF_TextWidth tw =
          HPDF_Font_TextWidth(font, reinterpret_cast<const HPDF_BYTE*>(t.data()), HPDF_UINT(t.size()));
      // libharu gives widths in thousandths of the font size, here 11 points. A single space in
      // Courier is 600 wide, one character and one space: 600 * 11 / 1000 + 1.5 + 2.5 = 10.6. An
      // empty text must measure 0.
      const double want = t.empty() ? 0 : tw.width * 11.0 / 1000 + 1.5 * tw.numchars + 2.5 * tw.numspace;
      EXPECT_DOUBLE_EQ(kit->stringwidth2(t.data(), t.size(), f, 11), want) << name << " \"" << t << "\"";
    }
  }
  EXPECT_EQ(kit->take_error().error, 0u);
  HPDF_Free(doc);
}

// The sink's short count must reach the caller as a failed close. What `end_page` returns is left
// open here.
TEST(PdfKitTest, AWriterThatTakesLessFailsClose) {
  auto kit = pdfkit_new("auto", "ISO-8859-15");
  ASSERT_EQ(kit->begin_document(write_nothing, nullptr), 1);
  ASSERT_EQ(kit->begin_page(612, 792), 1);
  kit->end_page();
  EXPECT_EQ(kit->close(), 0);
}

TEST(PdfKitTest, AFileSizeLimitMakesCloseFail) {
  TempDir dir;
  std::string path = dir.file("limited.pdf");
  // The size limit holds for a whole process, and lowering the hard limit cannot be undone without
  // privileges, so it is set in a child and the test process keeps its own.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // By default this signal ends the process at the first write past the limit. Ignored, it lets
    // the write fail instead, so `write_fd` returns a short count.
    signal(SIGXFSZ, SIG_IGN);
    rlimit lim{2000, 2000};
    setrlimit(RLIMIT_FSIZE, &lim);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    auto kit = pdfkit_new("auto", "ISO-8859-15");
    // Uncompressed, the 300 lines of 45 characters come to 13500 bytes of text alone, well past
    // the limit of 2000. Compressed, such repeated lines might fit.
    kit->set_value("compress", 0);
    kit->begin_document(write_fd, &fd);
    int f = kit->findfont("Courier", "auto", 0);
    for (int p = 0; p < 5; ++p) {
      kit->begin_page(612, 792);
      kit->setfont(f, 10);
      for (int i = 0; i < 60; ++i) kit->show_xy("A line of a report that does not fit the file", 20, 760 - 12 * i);
      kit->end_page();
    }
    // The exit status is the child's only word to the test: 0 means that close failed as it
    // should. `_exit` skips the exit handlers and buffered output inherited from the test process.
    _exit(kit->close() == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal has no exit status, so that case is told apart before the status is
  // read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "close succeeded on a cut file";
}

// Numbers libharu would write as no number, or refuse at every later
// show, are refused at the call given them, with a text naming the call;
// the document stays valid.
TEST(PdfKitTest, BadNumbersAreRefusedAtTheirCallWithATextAndTheDocumentStaysValid) {
  TempDir dir;
  std::string pdf = dir.file("numbers.pdf");
  const double nan = std::nan("");
  const double inf = HUGE_VAL;
  struct Case {
    const char* what;
    // Each row makes one bad call and returns its result; the font handle is passed in because it
    // exists only once the document is open.
    std::function<int(PdfKit&, int font)> call;
    const char* text;  // in the recorded error
  } cases[] = {
      {"font size 0", [](PdfKit& k, int f) { return k.setfont(f, 0); }, "setfont: size"},
      {"negative font size", [](PdfKit& k, int f) { return k.setfont(f, -12); }, "setfont: size"},
      {"font size 700", [](PdfKit& k, int f) { return k.setfont(f, 700); }, "out of 0 to 600"},
      {"font size NaN", [&](PdfKit& k, int f) { return k.setfont(f, nan); }, "setfont: size"},
      {"character spacing 400", [](PdfKit& k, int) { return k.set_value("charspacing", 400); }, "out of -30 to 300"},
      {"word spacing -31", [](PdfKit& k, int) { return k.set_value("wordspacing", -31); }, "out of -30 to 300"},
      {"text rise NaN", [&](PdfKit& k, int) { return k.set_value("textrise", nan); }, "textrise"},
      {"text position NaN", [&](PdfKit& k, int) { return k.set_text_pos(nan, 10); }, "set_text_pos"},
      {"show at infinity", [&](PdfKit& k, int) { return k.show_xy("x", 10, inf); }, "set_text_pos"},
      {"moveto NaN", [&](PdfKit& k, int) { return k.moveto(nan, 1); }, "moveto"},
      {"rect of infinite width", [&](PdfKit& k, int) { return k.rect(1, 1, inf, 1); }, "rect"},
      {"line width NaN", [&](PdfKit& k, int) { return k.setlinewidth(nan); }, "setlinewidth"},
      {"colour NaN", [&](PdfKit& k, int) { return k.setcolor("fill", nan, 0, 0); }, "setcolor"},
      {"dash NaN",
       [&](PdfKit& k, int) {
         // Only the second value is bad, so checking just the first would let the pattern through.
         const double d[] = {1, nan};
         return k.setdashpattern(d, 2, 0);
       },
       "setdashpattern"},
      {"rotate NaN", [&](PdfKit& k, int) { return k.rotate(nan); }, "rotate"},
      {"translate infinity", [&](PdfKit& k, int) { return k.translate(inf, 0); }, "translate"},
  };
  ASSERT_EQ(make_pdf(pdf,
                     [&](PdfKit& kit) {
                       int f = kit.findfont("Courier", "auto", 0);
                       ASSERT_EQ(kit.setfont(f, 10), 1);
                       kit.set_text_pos(20, 700);
                       for (const Case& c : cases) {
                         EXPECT_EQ(c.call(kit, f), 0) << c.what;
                         PdfKitError e = kit.take_error();
                         EXPECT_EQ(e.error, kPdfKitErrArgument) << c.what;
                         // The text names the call that found the bad number, which need not be
                         // the one made: `show_xy` at infinity is reported as "set_text_pos".
                         EXPECT_NE(e.text.find(c.text), std::string::npos) << c.what << ": " << e.text;
                       }
                       // What was set before stays: the font, its size and the position.
                       EXPECT_EQ(kit.get_value("fontsize", 0), 10);
                       // The refused moves, and the refused show at infinity, must not have
                       // shifted the position set before the loop.
                       EXPECT_EQ(kit.get_value("textx", 0), 20);
                       EXPECT_EQ(kit.show("still here"), 1);
                       // A new path must still work after the refused `moveto` and `rect`, with
                       // nothing of theirs left in it.
                       kit.moveto(10, 10);
                       kit.lineto(100, 10);
                       EXPECT_EQ(kit.stroke(), 1);
                       EXPECT_EQ(kit.take_error().error, 0u);
                     }),
            1);
  expect_valid(pdf);
  EXPECT_NE(pdf_text(pdf).find("still here"), std::string::npos);
  // A page of no finite size is refused before libharu sees it.
  auto kit = pdfkit_new("auto", "ISO-8859-15");
  std::string out;
  ASSERT_EQ(kit->begin_document([](void* o, const void* d, size_t n) {
    static_cast<std::string*>(o)->append(static_cast<const char*>(d), n);
    return n;
  }, &out), 1);
  // The document has begun, so the call is refused for its width and not for being out of scope.
  EXPECT_EQ(kit->begin_page(nan, 792), 0);
  EXPECT_NE(kit->take_error().text.find("begin_page"), std::string::npos);
}

TEST(PdfKitTest, ADamagedFontFileGivesMinusOne) {
  TempDir dir;
  std::string ttf = dir.file("cut.ttf");
  std::string whole = read_file(kDejaVu);
  // If the font were no longer than the cut, the copy would be whole and the test would prove
  // nothing.
  ASSERT_GT(whole.size(), 4096u);
  write_file(ttf, whole.substr(0, 4096));
  write_file(dir.file("lone.afm"), "StartFontMetrics 4.1\n");  // no .pfb beside it
  auto kit = pdfkit_new("auto", "ISO-8859-15");
  // With warnings off, the damaged files must give -1 and leave no error recorded, the same as a
  // missing font does.
  kit->set_parameter("fontwarning", "false");
  EXPECT_EQ(kit->findfont(ttf.c_str(), "host", 1), -1);
  EXPECT_EQ(kit->findfont(dir.file("lone.afm").c_str(), "host", 1), -1);
  EXPECT_EQ(kit->take_error().error, 0u);
}

}  // namespace

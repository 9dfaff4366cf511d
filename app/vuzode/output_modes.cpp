// The list, csv and json writers (see output_modes.h); box is in output_box.cpp.
#include "app/vuzode/output_modes.h"

#include "app/vuzode/text_escapes.h"

namespace vuzode {
namespace {

class TListWriter : public TResultWriter {
 public:
  TListWriter(const TOutputSettings& settings, std::ostream& out, bool csv)
      : settings_(settings), out_(out), csv_(csv) {
    // csv takes ',' unless a separator was given; list always takes Separator, '|' by default.
    separator_ = csv && !settings.SeparatorGiven ? "," : settings.Separator;
  }
  void Begin(const std::vector<std::string>& names) override {
    // The names go through Row as text cells, so they are quoted or escaped like values; with
    // headers off Begin writes nothing.
    if (!settings_.Headers) return;
    std::vector<TCell> header(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
      header[i].Kind = TCellKind::kText;
      header[i].Text = names[i];
    }
    Row(header);
  }
  void Row(const std::vector<TCell>& row) override {
    // One line buffer for all rows: a row costs no allocation once it has grown.
    std::string& line = line_;
    line.clear();
    // NULL takes the null text as it is, unquoted even in csv; bytes become a hex literal; other
    // kinds use cell.Text.
    for (size_t i = 0; i < row.size(); ++i) {
      if (i) line += separator_;
      const TCell& cell = row[i];
      // csv keeps values exact; list shows control characters escaped (line ends and tabs as
      // they are), never raw to the terminal.
      if (cell.Kind == TCellKind::kNull)
        line += settings_.NullText;
      else if (csv_)
        line += CsvField(PlainText(cell, settings_), separator_);
      else if (cell.Kind == TCellKind::kBytes)
        AppendShownText(PlainText(cell, settings_), true, line);
      else
        AppendShownText(cell.Text, true, line);
    }
    // csv rows end in CR LF as RFC 4180 asks, list rows in LF; the row is written in one call.
    line += csv_ ? "\r\n" : "\n";
    out_.write(line.data(), static_cast<std::streamsize>(line.size()));
  }
  void End() override {}

 private:
  const TOutputSettings& settings_;
  std::ostream& out_;
  bool csv_;
  std::string separator_;
  std::string line_;
};

class TJsonWriter : public TResultWriter {
 public:
  explicit TJsonWriter(std::ostream& out) : out_(out) {}
  void Begin(const std::vector<std::string>& names) override {
    keys_.clear();
    for (const std::string& name : names) keys_.push_back(JsonString(name));
    // rows_ counts the rows of this result so a comma goes only between objects; an empty result
    // writes '[]'.
    rows_ = 0;
    out_ << '[';
  }
  void Row(const std::vector<TCell>& row) override {
    // E.g. the second row starts ',\n{', so each object after the first begins on its own line.
    std::string line = rows_++ ? ",\n{" : "{";
    // Cells beyond the column names are dropped, having no key.
    for (size_t i = 0; i < row.size() && i < keys_.size(); ++i) {
      if (i) line += ',';
      line += keys_[i];
      line += ':';
      const TCell& cell = row[i];
      switch (cell.Kind) {
        case TCellKind::kNull:
          line += "null";
          break;
        // Any number text holding 'N' or 'I', such as 'NaN' or '-Inf', becomes null; other number
        // text goes out unquoted.
        case TCellKind::kNumber:
          // JSON has no NaN or infinities.
          line += cell.Text.find_first_of("NI") == std::string::npos ? cell.Text : "null";
          break;
        // A boolean's text goes out unquoted.
        case TCellKind::kBoolean:
          line += cell.Text;
          break;
        case TCellKind::kText:
          line += JsonString(cell.Text);
          break;
        // Bytes go as Base64 of cell.Bytes, not the hex literal the text modes show.
        case TCellKind::kBytes:
          line += '"' + Base64(cell.Bytes) + '"';
          break;
      }
    }
    line += '}';
    out_ << line;
  }
  void End() override { out_ << "]\n"; }

 private:
  std::ostream& out_;
  std::vector<std::string> keys_;
  size_t rows_ = 0;
};

}  // namespace

// Names match exactly, case included; on false mode is left as it was.
bool ModeFromName(std::string_view name, TOutputMode& mode) {
  if (name == "list") {
    mode = TOutputMode::kList;
  } else if (name == "csv") {
    mode = TOutputMode::kCsv;
  } else if (name == "json") {
    mode = TOutputMode::kJson;
  } else if (name == "box") {
    mode = TOutputMode::kBox;
  } else {
    return false;
  }
  return true;
}

// Numbers, booleans and text return their Text unchanged.
std::string PlainText(const TCell& cell, const TOutputSettings& settings) {
  switch (cell.Kind) {
    case TCellKind::kNull:
      return settings.NullText;
    case TCellKind::kBytes:
      return HexLiteral(cell.Bytes);
    default:
      return cell.Text;
  }
}

std::unique_ptr<TResultWriter> MakeResultWriter(const TOutputSettings& settings,
                                                std::ostream& out) {
  switch (settings.Mode) {
    case TOutputMode::kCsv:
      return std::make_unique<TListWriter>(settings, out, true);
    case TOutputMode::kJson:
      return std::make_unique<TJsonWriter>(out);
    case TOutputMode::kBox:
      return MakeBoxWriter(settings, out);
    // kList, and any value not named, falls through to the list writer.
    case TOutputMode::kList:
      break;
  }
  return std::make_unique<TListWriter>(settings, out, false);
}

}  // namespace vuzode

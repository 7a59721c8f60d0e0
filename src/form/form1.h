// `Form1`, the program's window: the visible canvas `Picture1`, the hidden
// copy `Picture2`, the buttons "repeat", "save on C:\wimgx" and "exit", the
// window's own surface (the asterisk and the progress tick), start-up and the
// three commands around the paint cycle. A context menu on the canvas and
// shortcuts that work anywhere in the window add Copy, Save as, Print and
// Print preview. On a screen smaller than the form the canvas scrolls in its
// view, and the buttons stay in the window.
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "card/failure.h"
#include "core/platform/canvas.h"
#include "form/paint_cycle.h"
#include "form/print_card.h"
#include "form/snapshot.h"
#include "form/window_geometry.h"
#include "form/window_services.h"

class QAction;
class QKeySequence;
class QPrinter;
class QProgressDialog;
class QPushButton;
class QScrollArea;

namespace greetcard {

class Form1 : public QWidget {
  Q_OBJECT

 public:
  // Shows a message to the person (a failed save); by default a message box.
  using MessageFunction = std::function<void(const QString& text)>;
  // What the person chose in the "Save as" dialog.
  struct SaveChoice {
    QString path;    // the file to write
    QString filter;  // the name filter chosen (one of saveFilters())
  };
  // Asks where to save the canvas: given the suggested file and the name
  // filters (the first is the default), returns the choice, or nothing for a
  // cancel. By default the file dialog.
  using SaveDialog = std::function<std::optional<SaveChoice>(const QString& suggestedPath, const QStringList& filters)>;
  // Asks how to print: sets up `printer` and returns false for a cancel. By
  // default the system's print dialog.
  using PrintDialog = std::function<bool(QPrinter& printer)>;
  // Sets up every printer Print and Print preview make, before anything else
  // asks it (by default nothing: the system's default printer).
  using PrinterSetup = std::function<void(QPrinter& printer)>;

  // Snapshots go to `snapshotFolder`.
  explicit Form1(std::filesystem::path snapshotFolder, QWidget* parent = nullptr);
  ~Form1() override;

  // Shows the window maximised and runs the start-up once the event loop
  // turns, so the window is on screen before the prompt opens.
  void start();

  // Replaces the input dialog of the name prompt.
  void setPrompt(WindowServices::Prompt prompt) { services_.setPrompt(std::move(prompt)); }
  // Replaces the system's clock (the moment a picture's parameters are drawn).
  void setClock(WindowServices::Clock clock) { services_.setClock(std::move(clock)); }
  // Replaces the message box.
  void setMessageFunction(MessageFunction show) { showMessage_ = std::move(show); }
  // Replaces the "Save as" file dialog (an empty function restores it).
  void setSaveDialog(SaveDialog dialog) { saveDialog_ = std::move(dialog); }
  // Replaces the print dialog (an empty function restores it).
  void setPrintDialog(PrintDialog dialog) { printDialog_ = std::move(dialog); }
  void setPrinterSetup(PrinterSetup setup) { printerSetup_ = std::move(setup); }
  // The year the greetings wish for (greetcard --year), from the next card on.
  void setGreetingYear(int year) { cycle_.setYear(year); }
  // The address at the end of the greetings (greetcard --address), from the
  // next card on; one that checkAddress accepts.
  void setGreetingAddress(std::string address) { cycle_.setAddress(std::move(address)); }

  // Prints the canvas on one landscape page of `printer`, without a dialog:
  // during a painting the rows painted so far, enlarged; after it the card of
  // the current name painted again at the printer's scale, on threads of its
  // own while a progress dialog shows (its Cancel gives the print up). Returns
  // at once; printFinished tells how it ended. Refused (false, and nothing
  // happens) while another card for printing is being painted.
  bool print(std::shared_ptr<QPrinter> printer);
  // Whether a card for printing is being painted.
  bool printPainting() const { return printPainter_.running(); }

  const PaintCycle& cycle() const { return cycle_; }
  // `Picture2` — the copy that the last save wrote; never shown.
  const Canvas& snapshotCopy() const { return picture2_; }
  // The window's own drawing surface (what the form shows behind its parts).
  const Canvas& surface() const { return surface_; }
  const std::filesystem::path& snapshotFolder() const { return snapshotFolder_; }
  // Whether "exit" or closing the window has ended the program.
  bool ended() const { return services_.ended(); }

 signals:
  // A paint cycle (start-up or "repeat") has returned: finished, or stopped
  // because the program is ending or "repeat" asked for a new picture.
  void cycleEnded();
  // The program is ending ("exit" or the window closed).
  void finished();
  // A print has ended: true when the page went to the printer; false when it
  // was cancelled or failed (a failure has been told).
  void printFinished(bool printed);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // `Form_Load` — the snapshot folder, then the first paint cycle.
  void Form_Load();
  // `Command2_Click` — "exit".
  void Command2_Click();
  // `Command3_Click` — "save on C:\wimgx".
  void Command3_Click();
  // `Command5_Click` — "repeat".
  void Command5_Click();
  // `saveimage` — copies the canvas into `Picture2` and writes the snapshot.
  void saveimage();

  // Copy: the canvas as it is goes to the clipboard as an image.
  void copyCanvas();
  // Save as: asks for a file and writes the canvas as it is to it.
  void saveCanvasAs();
  // Print and Print preview: the system's dialogs around the printing.
  void printWithDialog();
  void printPreview();
  // What a print shows, fixed when the command is given: during a painting a
  // copy of the rows painted so far; after it the current name's card, to be
  // painted again at the printer's scale.
  struct PrintSource {
    std::optional<Canvas> rows;  // the rows painted so far, when a painting runs
    std::string name;            // else the card of this name ...
    int year = kGreetingYear;    // ... wishing for this year
    std::string address;         // ... with this address at its end
  };
  PrintSource printSource() const;
  // A new printer for Print and Print preview: the default one, landscape,
  // the print named after the card.
  std::shared_ptr<QPrinter> makePrinter(const PrintSource& source) const;
  // The picture of `source` for a print at `scale`: the rows painted so far
  // at once; the card painted on threads of its own while the progress
  // dialog shows. `then` gets it on the window's thread, or nothing when it
  // was cancelled or failed (the failure told). False, and nothing done,
  // while another card for printing is being painted.
  bool paintForPrint(const PrintSource& source, int scale, std::function<void(std::optional<Canvas>)> then);
  // Prints `source` on `printer` and tells printFinished.
  bool printSourceOn(std::shared_ptr<QPrinter> printer, const PrintSource& source);
  // Opens the print preview, not modal, showing `picture`, painted for `scale`.
  void openPreview(std::shared_ptr<QPrinter> printer, const PrintSource& source, Canvas picture, int scale);

  // Paint cycles until no new picture is pending; shows each result. A
  // "repeat" during a painting stops it and the next cycle starts here,
  // after it has returned, so repeats never pile up on the stack.
  void runCycles();
  // Ends the program once, whatever asked for it.
  void endProgram();
  // Tells the person about a failure.
  void tell(const Failure& failure);
  // Before the events of a row: lets the canvas on screen catch up, at most
  // one frame per frame interval.
  void showProgress();
  // Places the form's parts for the screen's pixel density and the window's
  // size (see window::formLayout) and keeps the window's smallest size within
  // the screen's free area.
  void placeParts();
  // The screen's free area less the window's frame (once it has one).
  QSize freeRoom() const;
  int scrollBarExtent() const;
  // The layout with room for the whole canvas.
  window::FormLayout naturalLayout() const;
  void paintFace();
  void paintPicture1();
  // The parts of the window, made once by the constructor: its title, icon
  // and colours; the face with the canvas in its view; the buttons; the
  // canvas' context menu.
  void setLook();
  void makeFace();
  void makeButtons();
  void makeCanvasMenu();
  QPushButton* makeButton(const char* name, const char* caption);
  QAction* makeAction(const char* text, const QKeySequence& shortcut);

  std::filesystem::path snapshotFolder_;
  Canvas surface_{window::kSurfaceWidth, window::kSurfaceHeight};
  Canvas picture2_{kWidth, kHeight};  // `Picture2` — hidden canvas that holds the saved copy
  WindowServices services_;
  PaintCycle cycle_;
  bool repeatPending_ = false;  // "repeat" was pressed during a painting
  // The snapshot file of the picture saved last, and that picture's number:
  // saving the same picture again writes the same file.
  unsigned savedPicture_ = 0;
  std::filesystem::path savedPath_;
  MessageFunction showMessage_;
  SaveDialog saveDialog_;
  PrintDialog printDialog_;
  PrinterSetup printerSetup_;
  CardInBackground printPainter_{*this};  // paints cards for printing
  QProgressDialog* printProgress_ = nullptr;  // shows how far printPainter_ is
  QElapsedTimer sinceFrame_;
  bool screenWatched_ = false;  // placeParts follows the window's screen
  // Device pixels per side for each pixel of the canvas and the surface
  // (window::formPixelScale for the window's screen).
  int pixelScale_ = 1;
  window::FormLayout layout_{};  // where the parts stand now
  bool placing_ = false;         // placeParts is running

  QWidget* face_ = nullptr;            // the form's face: the surface, the canvas' view and the buttons
  QScrollArea* cardView_ = nullptr;    // shows the canvas; scrolls it when the window is too small for it
  QWidget* picture1_ = nullptr;        // `Picture1` — shows the canvas of the cycle
  QPushButton* command5_ = nullptr;    // `Command5` — "repeat"
  QPushButton* command3_ = nullptr;    // `Command3` — "save on C:\wimgx"
  QPushButton* command2_ = nullptr;    // `Command2` — "exit"
};

}  // namespace greetcard

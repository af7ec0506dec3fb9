// The list control: one page of rows that the procedure fills, with columns from the list
// format string and a 0-100 scroll bar of its own. It never scrolls by itself: at its edges, and
// from the wheel and the scroll bar, it reports scroll events for the procedure to act on.
#pragma once

#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "runtime/events.h"
#include "runtime/list_format.h"
#include "runtime/qt/dialog_units.h"

class QTableWidget;
class QScrollBar;

namespace rt::qt {

class ListControl : public QWidget {
  public:
    // What the list reports: the event, the key code that caused it (-1 none) and the
    // character of a typed key.
    using Report = std::function<void(EventKind, int key_code, char32_t character)>;

    ListControl(QWidget* parent, const std::vector<ListColumn>& columns, const DialogUnits& units,
                Report report);

    void SetRows(const std::vector<std::vector<std::string>>& rows);
    int RowCount() const;
    int VisibleRows() const;
    int Selected() const;  // 1-based; 0 for none
    void SetSelected(int row);
    bool ScrollBarShown() const;
    void SetScrollBarShown(bool shown);
    int Thumb() const;
    void SetThumb(int thumb);
    QWidget* FocusWidget() const;
    QTableWidget* Table() const { return table_; }
    QScrollBar* ScrollBar() const { return bar_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Key(QKeyEvent* event);
    void Choose(int row, int key_code);  // the user highlights a row

    QTableWidget* table_;
    QScrollBar* bar_;
    Report report_;
    std::vector<int> alignments_;  // Qt alignment of each column
    int thumb_ = 0;
    bool scrollbar_shown_ = true;
};

}  // namespace rt::qt

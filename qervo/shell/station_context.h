#pragma once
// Everything one QERVO station shares between its windows, built once at
// start-up and handed down to the main window and its dialogs. Tests build
// their own.
#include <QObject>

#include "qervo/store/record_file.h"

class QervoStation : public QObject {
    Q_OBJECT
  public:
    explicit QervoStation(QObject* parent = nullptr);
    ~QervoStation() override;

    // This year's data file: the measure dialog appends to it.
    RecordFile& records() { return records_; }
    const RecordFile& records() const { return records_; }

  private:
    RecordFile records_;
};

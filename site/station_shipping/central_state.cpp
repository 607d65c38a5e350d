/*
 * Turns a CentralState into one line of display text: the kind picks the wording, and only the
 * fields which that wording needs are read.
 */
#include "site/station_shipping/central_state.h"

QString CentralStatusText(const CentralState& state) {
    const QString host = QString::fromStdString(state.host);
    const QString cause = QString::fromStdString(state.cause);
    // Without a default label, a compiler that checks enum switches can report a kind that has no
    // text.
    switch (state.kind) {
        case CentralState::Kind::Off:
            return cause.isEmpty() ? QString("Central: off")
                                   : QString("Central: off: %1").arg(cause);
        case CentralState::Kind::Starting:
            return QString("Central: connecting to %1").arg(host);
        case CentralState::Kind::UpToDate:
            return state.refusedTests == 0
                       ? QString("Central: up to date")
                       : QString("Central: up to date, %1 refused (see the log)")
                             .arg(state.refusedTests);
        case CentralState::Kind::Waiting:
            return QString("Central: %1 waiting").arg(state.waiting);
        case CentralState::Kind::Unreachable:
            // Both values go into one arg call, which replaces them in a single pass: a "%1" or
            // "%2" inside the host or cause stays as it is, where chained calls could substitute
            // into it.
            return QString("Central: cannot reach %1: %2").arg(host, cause);
        case CentralState::Kind::Refused:
            return QString("Central: %1 refuses the tests: %2").arg(host, cause);
    }
    return {};
}

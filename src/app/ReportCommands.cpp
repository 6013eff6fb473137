/*
 * Wires the main window's Report button and its PrintLabels command. The report runs through
 * RunCommand, so an exception it throws ends in the error box instead of leaving the click
 * handler.
 */
#include "app/ReportCommands.h"

#include <QPushButton>

#include "app/LoadingOverlay.h"
#include "app/MainWindow.h"
#include "base/Application.h"
#include "reports/LabelsForm.h"
#include "reports/ReportForm.h"
#include "targeting/TargetPage.h"

void BindReportCommands(TMainForm& form) {
  QPushButton* report = form.TargetPage()->ReportButton();
  report->setEnabled(true);
  QObject::connect(report, &QPushButton::clicked, &form, [&form] {
    RunCommand([&form] { ReportSelection(form.TargetSession(), form.Overlay(), &form); });
  });

  // Made once with the form as parent. Each PrintLabels reuses it and goes back to the Target step
  // when Execute returns false.
  auto* labels = new TLabelsForm(form.TargetSession(), form.Settings(), &form);
  form.BindCommand(TCommand::PrintLabels, [&form, labels] {
    if (!labels->Execute()) form.ShowTarget();
  });
}

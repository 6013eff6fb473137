// TSpinner: the busy animation of the program's windows, a ring of dots whose darkest dot walks
// round while it runs. Stopped, it rests on its first frame with every dot pale.
#pragma once

#include <QWidget>

class QTimer;

class TSpinner : public QWidget {
  Q_OBJECT
public:
  static constexpr int kSize = 40;

  explicit TSpinner(QWidget* parent = nullptr);

  void Start();
  // Stops on the first frame.
  void Stop();
  bool IsSpinning() const;

  QSize sizeHint() const override { return {kSize, kSize}; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  QTimer* m_timer;
  int m_frame = 0;
};

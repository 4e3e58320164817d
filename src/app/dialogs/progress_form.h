#pragma once

// The modal progress dialog of an interface-memory operation (clear or download) and the worker
// threads that run one: the dialog cannot be closed until the thread has finished its work, then
// the close button or Escape closes it.

#include "comm/thread.h"

#include <QDialog>

#include <functional>

class QPlainTextEdit;
class QProgressBar;

namespace lumidor {

class TX10_Gateway;

class TProgressForm : public QDialog
{
    Q_OBJECT

public:
    explicit TProgressForm(QWidget *parent = nullptr);

    QProgressBar *DownloadProgressBar = nullptr;
    QPlainTextEdit *memProgress = nullptr;

    // Whether the dialog may be closed (the border icons are the system menu).
    bool Closable() const { return m_closable; }
    void SetClosable(bool closable);

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void reject() override;

private:
    bool m_closable = false;
};

// One interface-memory operation in its own thread. After the controller's operation the dialog
// becomes closable and the image's sync is checked, both in the main thread.
class TProgressThread : public TThread
{
public:
    TProgressThread(QString name, QString crashPrefix, TX10_Gateway &gateway);
    // Run in the main thread after the operation (the window's closable dialog and sync check).
    std::function<void()> AfterOperation;

protected:
    void Execute() override;
    virtual void Operation(TX10_Gateway &gateway) = 0;

private:
    TX10_Gateway &m_gateway;
};

class TClearInterfaceThread final : public TProgressThread
{
public:
    explicit TClearInterfaceThread(TX10_Gateway &gateway);

protected:
    void Operation(TX10_Gateway &gateway) override;
};

class TDownloadInterfaceThread final : public TProgressThread
{
public:
    explicit TDownloadInterfaceThread(TX10_Gateway &gateway);

protected:
    void Operation(TX10_Gateway &gateway) override;
};

} // namespace lumidor

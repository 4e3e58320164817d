#pragma once

#include "app/options/options_page.h"

class QButtonGroup;
class QRadioButton;

namespace lumidor {

// "Communication": the controller kind, its serial port, the serving instance of a network
// client and the wake-up settings of that server's computer.
class TCommunicationPage final : public TOptionsPage
{
    Q_OBJECT

public:
    TCommunicationPage(const TOptionsDialogContext &context, QWidget *parent = nullptr);
    void Load(const TOptionsEdit &edit) override;
    void Store(TOptionsEdit &edit) const override;
    void UpdateEnabled(const TOptionsEnabled &enabled) override;
    void Applied(const TOptionsEdit &stored) override;

    TInterfaceKind SelectedKind() const;
    // Selects the port; a port neither listed nor present gets the wrong-port box while the
    // list is enabled, and the selection stays as it was.
    void SelectComPort(const QString &name);

    QButtonGroup *rgCommunication;
    QComboBox *cboComPort;
    QLineEdit *txtIPAddress;
    TPortEdit *txtClientPort;
    QLineEdit *txtClientPassword;
    TMacAddressEdit *mtxtMACAddress;
    TPortEdit *txtPort;
    QCheckBox *chkBroadcast;

signals:
    void KindChanged();

private:
    const TOptionsDialogContext &m_context;
    TOptionsEdit m_shown;
    // The user chose or typed a port: only then is the field's text stored (a stored port that
    // is not there now, an unplugged adapter, is kept while the list shows none).
    bool m_comPortEdited = false;
};

} // namespace lumidor

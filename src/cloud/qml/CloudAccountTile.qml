import QtQuick
import Korvel

// The settings row that opens the account page; the list shows it only without an account session.
KorvelSettingsRow {
    id: root
    // function or null: pushes the account page
    property var openAction: null
    objectName: "cloud-account-tile"
    iconText: "\u25cd"
    title: "Korvel account"
    subtitle: "Connect your account and see your test credits"
    tapAction: typeof root.openAction === "function" ? root.openAction : null
}

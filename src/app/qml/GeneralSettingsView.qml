import QtQuick
import QtQuick.Controls.Fusion
import QtQuick.Layouts

// The General tab: startup, display, appearance, size, focus and feedback settings.
ScrollView {
    id: view
    objectName: "generalScroll"

    required property QtObject general

    contentWidth: availableWidth
    onVisibleChanged: if (visible) general.refreshLogin()
    Component.onCompleted: general.refreshLogin()

    ColumnLayout {
        width: view.availableWidth - 32
        x: 16
        y: 16
        spacing: 14

        SettingsSection {
            title: "Startup"
            Button {
                objectName: "approveLaunchAtLogin"
                visible: view.general.launchNeedsApproval
                text: "Approve Launch at Login…"
                onClicked: view.general.approveLaunchAtLogin()
            }
            SettingsSwitch {
                visible: !view.general.launchNeedsApproval
                name: "launchAtLogin"
                label: "Launch at Login"
                on: view.general.launchAtLogin
                onToggled: checked => view.general.setLaunchAtLogin(checked)
            }
        }

        SettingsSection {
            title: "Display"
            SettingsPicker { general: view.general; picker: "screen"; label: "Screen" }
        }

        SettingsSection {
            title: "Appearance"
            SettingsPicker { general: view.general; picker: "theme"; label: "Theme" }
            SettingsPicker { general: view.general; picker: "material"; label: "Material" }
        }

        SettingsSection {
            title: "Size"
            SettingsPicker { general: view.general; picker: "expandedWidth"; label: "Expanded Width" }
            SettingsPicker { general: view.general; picker: "collapsedWidth"; label: "Collapsed Width" }
            SettingsPicker { general: view.general; picker: "collapsedHeight"; label: "Collapsed Height" }
            SettingsSwitch {
                name: "showProgress"
                label: "Playback Progress"
                on: view.general.showProgress
                switchEnabled: view.general.progressEnabled
                onToggled: checked => view.general.setShowProgress(checked)
            }
            SettingsPicker { general: view.general; picker: "hoverZone"; label: "Hover Zone" }
        }

        SettingsSection {
            title: "Focus"
            SettingsPicker { general: view.general; picker: "focusLength"; label: "Focus Length" }
            SettingsPicker { general: view.general; picker: "shortBreak"; label: "Short Break" }
            SettingsPicker { general: view.general; picker: "longBreak"; label: "Long Break" }
            SettingsPicker { general: view.general; picker: "longBreakAfter"; label: "Long Break After" }
            Button {
                objectName: "resetRounds"
                text: view.general.resetRoundsTitle
                onClicked: view.general.resetRounds()
            }
        }

        SettingsSection {
            title: "Feedback"
            SettingsSwitch {
                name: "haptics"
                label: "Haptics"
                on: view.general.haptics
                onToggled: checked => view.general.setHaptics(checked)
            }
        }

        Item { implicitHeight: 16 }
    }
}

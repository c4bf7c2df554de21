-- The package's Russian texts, put into the .msi by scripts/build-msi.sh in
-- place of the ASCII stand-ins of pelorus-wifi.wxs (one statement a line).
UPDATE `Shortcut` SET `Name` = 'Pelorus Wi-Fi Firmware Update' WHERE `Shortcut` = 'WindowShortcut'
UPDATE `Shortcut` SET `Name` = 'Командная строка Pelorus Wi-Fi Firmware Update' WHERE `Shortcut` = 'CommandLineShortcut'
UPDATE `Shortcut` SET `Name` = 'Инструкция Pelorus Wi-Fi Firmware Update' WHERE `Shortcut` = 'ReadmeShortcut'
UPDATE `LaunchCondition` SET `Description` = 'Уже установлена более новая версия Pelorus Wi-Fi Firmware Update.' WHERE `Condition` = 'NOT WIX_DOWNGRADE_DETECTED'

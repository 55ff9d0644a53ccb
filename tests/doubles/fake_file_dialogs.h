#pragma once

#include "model/file_dialogs.h"

#include <QList>

// Answers the file dialogs as the test says and remembers what they were asked.
class FakeFileDialogs : public FileDialogs {
public:
    std::optional<QString> answer;     // the save dialogs' answer
    std::optional<QString> openAnswer; // the open dialogs' answer
    QList<SaveQuestion> asked;
    QList<OpenQuestion> openAsked;

    std::optional<QString> askSavePath(const SaveQuestion &question) override {
        asked.append(question);
        return answer;
    }
    std::optional<QString> askOpenPath(const OpenQuestion &question) override {
        openAsked.append(question);
        return openAnswer;
    }
};

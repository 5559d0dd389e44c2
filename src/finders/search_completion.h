#pragma once

class QLineEdit;

namespace murel {

// Completion for the filter words typed into the search field: after "in:" the conversations, after
// "from:" the people, after "on:", "before:" or "after:" the dates, each offered by its name and put into
// the query as the word the server reads.

class AppState;

namespace finders {

// Attaches the completion to FIELD; STATE must outlive it.
void attachSearchCompletion(QLineEdit *field, const AppState &state);

} // namespace finders

} // namespace murel

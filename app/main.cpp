// groupapp: the group's application program.
#include "app/group_app.h"
#include "platform/program_main.h"

// Runs the whole program inside pc::program_main, which supplies the machine the app uses.
int main(int argc, char** argv) {
  return pc::program_main(argc, argv, [](pc::Machine& m, const std::vector<std::string>&) {
    groupapp::GroupApp app(m);
    app.Run();
  });
}

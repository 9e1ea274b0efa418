"""A first look at quorvel: run a macro against an in-memory workbook."""
import quorvel

print(quorvel.hello())

vm = quorvel.Vm()
vm.set_cell(1, 1, 2)
vm.set_cell(2, 1, 3)
vm.run("""
Sub Calc()
    total = Cells(1, 1).Value + Cells(2, 1).Value
    Cells(3, 1).Value = total * 2
    Range("B1").Formula = "=SUM(A1:A3)"
End Sub
""", "Calc")
print("variables:", vm.variables())
print("cells:", dict(sorted(vm.cells().items())))
print("one line:", quorvel.run_macro('Sub t()\n Range("A1").Value = 1 + 2\nEnd Sub', "t"))

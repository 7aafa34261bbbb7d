var
  Rows: Integer;
  Total: Double;

procedure Before(Sender: TfrxComponent);
begin
  if <Line#> mod 2 = 0 then
    Memo1.Visible := False
  else
    TfrxMemoView(Sender).Font.Color := clRed;
end;

procedure After(Sender: TfrxCompon'nt);
begin
  Rows := Rows + 1;
end;

procedure Data(Sender: TfrxComponent);
begin
  Total := Total + <Line#>;
  Report.Variables['V'] := Total;
end;

procedure Footer(Sender: TfrxComponent);
var
  I: Integer;
begin
  for I := Rows to 5 do
    Engine.ShowBand(Child1);
end;

begin
  Rows := 0;
end.

procedure Before(Sender: TfrxComponent);
begin
  Memo1.Font.Style := Memo1.Font.Style + [fsBold, fsItalic] - [fsItalic];
  if fsBold in Memo1.Font.Style then
    Memo1.Frame.Typ := [ftLeft, ftRight];
  if Sender = Memo1 then
    Memo1.Text := Memo1.Text + ' [Line#]';
  Memo1.Memo.Add('more');
  Memo1.Left := Memo1.Left + 2;
  Memo1.Color := clYellow;
  MasterData1.Visible := <Line#> <> 3;
end;
procedure Data(Sender: TfrxComponent);
begin
  if TfrxMemoView(Sender).Text = 'row 2' then TfrxMemoView(Sender).Text := 'two';
end;
begin
end.
